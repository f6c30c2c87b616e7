#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hollisk::speech::testing {

// A new, empty folder, removed with everything in it at the end of the scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// One tensor of a safetensors file written by a test: its bytes as stored.
struct StoredTensor {
    std::string name;
    std::string type; // "F32", "F16", ...
    std::vector<std::size_t> shape;
    std::vector<std::byte> bytes;
};

StoredTensor floatTensor(std::string name, std::vector<std::size_t> shape, const std::vector<float>& values);

// The bytes of a safetensors file holding `tensors` one after the other.
std::vector<std::byte> safetensorsBytes(const std::vector<StoredTensor>& tensors);
void writeFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);

// A checkpoint in the hub's layout with the tensor names and shapes of
// transformers' Whisper, small sizes and random weights: a model to test the
// engine's bookkeeping without the hub.
struct SyntheticCheckpoint {
    int width = 8;
    int heads = 2;
    int layers = 2;
    int melBins = 4;
    int audioContext = 6;
    int textContext = 10;
    int vocabulary = 20;
    std::string missingTensor; // left out when named
    std::string misshapenTensor; // stored one value short when named
};
void writeSyntheticCheckpoint(const std::filesystem::path& folder, const SyntheticCheckpoint& checkpoint);

// The folder of a hub model's config.json, generation_config.json and
// model.safetensors: the snapshot in the hub's own cache where another tool
// fetched it, else fetched with curl into the build's cache of test models
// on first use. Empty, with the reason in `whyNot`, where the hub cannot be
// reached.
std::filesystem::path hubModel(const std::string& repository, std::string& whyNot);

std::filesystem::path fixturePath(const std::string& name);

// The 16-bit little-endian samples of a fixture, as floats in [-1, 1).
std::vector<float> fixtureSamples(const std::string& name);

} // namespace hollisk::speech::testing
