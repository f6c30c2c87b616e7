/*
 * Prepares what the speech tests read: scratch folders, checkpoints, model files and sound
 * fixtures. A synthetic checkpoint is built in memory as a list of named float tensors, laid out
 * as one safetensors block, and written beside its two JSON files. A real model is looked for in
 * the hub's shared cache first, then in the build's own folder, where curl fills in whatever files
 * are missing. Both searches go by the same list of file names, so a folder they return holds the
 * whole set.
 */
#include "tests/platform/speech/speech_test_support.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace hollisk::speech::testing {

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp overwrites the six X's in place with the name it chose, so the pattern has to be a
    // string of our own that may be written to. path_ is set only after success; when the
    // constructor throws, the destructor does not run and nothing is removed.
    std::string pattern = (std::filesystem::temp_directory_path() / "hollisk-speech-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // With an error code, a failed removal is reported there and dropped. The throwing overload
    // could end the whole test program, since destructors are noexcept by default.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

StoredTensor floatTensor(std::string name, std::vector<std::size_t> shape, const std::vector<float>& values)
{
    // The values are stored in the machine's own byte order. The shape is taken as given, so the
    // caller keeps its product equal to the number of values.
    std::vector<std::byte> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return {std::move(name), "F32", std::move(shape), std::move(bytes)};
}

std::vector<std::byte> safetensorsBytes(const std::vector<StoredTensor>& tensors)
{
    nlohmann::json header = {{"__metadata__", {{"format", "pt"}}}};
    // Offsets count from the start of the data, not of the file, so they can be written before the
    // header's length is known. Tensors of 32 and 64 bytes get [0, 32] and [32, 96].
    std::size_t offset = 0;
    for (const StoredTensor& tensor : tensors) {
        header[tensor.name] = {
            {"dtype", tensor.type}, {"shape", tensor.shape}, {"data_offsets", {offset, offset + tensor.bytes.size()}}};
        offset += tensor.bytes.size();
    }
    std::string text = header.dump();
    // A header of 61 bytes gets 8 - 5 = 3 spaces. The outer remainder turns the 8 of an already
    // aligned header into 0. JSON allows trailing whitespace, so the header still parses.
    text.append((8 - text.size() % 8) % 8, ' '); // the data starts 8-aligned, as the format's writers keep it
    std::vector<std::byte> bytes(8 + text.size());
    // The length counts the padding too, because a reader finds the data at 8 plus this number.
    const std::uint64_t length = text.size();
    std::memcpy(bytes.data(), &length, sizeof(length));
    std::memcpy(bytes.data() + 8, text.data(), text.size());
    // This loop must go through the tensors in the same order as the one that gave out the
    // offsets.
    for (const StoredTensor& tensor : tensors) {
        bytes.insert(bytes.end(), tensor.bytes.begin(), tensor.bytes.end());
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A stream that failed to open stays failed through the write, so the single check below
    // covers both.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

void writeSyntheticCheckpoint(const std::filesystem::path& folder, const SyntheticCheckpoint& c)
{
    const auto width = static_cast<std::size_t>(c.width);
    // The feed-forward layers are four times as wide as the model, 32 for the default width of 8.
    // The config and the tensor shapes both take the number from here.
    const auto feedForward = 4 * width;
    writeText(folder / "config.json",
              nlohmann::json{{"model_type", "whisper"},
                             {"activation_function", "gelu"},
                             {"d_model", c.width},
                             {"encoder_layers", c.layers},
                             {"decoder_layers", c.layers},
                             {"encoder_attention_heads", c.heads},
                             {"decoder_attention_heads", c.heads},
                             {"encoder_ffn_dim", feedForward},
                             {"decoder_ffn_dim", feedForward},
                             {"num_mel_bins", c.melBins},
                             {"vocab_size", c.vocabulary},
                             {"max_source_positions", c.audioContext},
                             {"max_target_positions", c.textContext}}
                  .dump());
    // The alignment heads are the first and the last head of the last layer: [[1, 0], [1, 1]] with
    // 2 layers and 2 heads.
    writeText(folder / "generation_config.json",
              nlohmann::json{{"alignment_heads", {{c.layers - 1, 0}, {c.layers - 1, c.heads - 1}}}}.dump());

    // The seed is fixed, so a failing test meets the same weights when it is run again.
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 0.3f);
    std::vector<StoredTensor> tensors;
    const auto add = [&](const std::string& name, std::vector<std::size_t> shape) {
        // Leaving a tensor out also skips its random draws, so the tensors after it get other
        // values than in the complete checkpoint.
        if (name == c.missingTensor) {
            return;
        }
        std::size_t count = 1;
        for (const std::size_t extent : shape) {
            count *= extent;
        }
        // Shortens the last extent by one and the data with it: {8, 8} becomes {8, 7}, and 64
        // values become 64 / 8 * 7 = 56. Header and data still agree, so the file itself is well
        // formed and only the shape differs from what the config implies.
        if (name == c.misshapenTensor) {
            shape.back() -= 1;
            count = count / (shape.back() + 1) * shape.back();
        }
        std::vector<float> values(count);
        for (float& value : values) {
            value = normal(random);
        }
        tensors.push_back(floatTensor(name, std::move(shape), values));
    };
    const auto addLinear = [&](const std::string& prefix, std::size_t outputs, std::size_t inputs, bool bias) {
        // Weights are stored with the outputs first, so fc1 from 8 to 32 has the shape {32, 8}.
        add(prefix + ".weight", {outputs, inputs});
        if (bias) {
            add(prefix + ".bias", {outputs});
        }
    };
    const auto addNorm = [&](const std::string& prefix) {
        add(prefix + ".weight", {width});
        add(prefix + ".bias", {width});
    };
    // A pre-norm attention block, named as the layer calls it.
    const auto addAttention = [&](const std::string& layer, const std::string& block) {
        addNorm(layer + "." + block + "_layer_norm");
        const std::string prefix = layer + "." + block;
        addLinear(prefix + ".q_proj", width, width, true);
        // The key projection is the one without a bias; adding one would give a tensor that
        // Whisper's layout does not have.
        addLinear(prefix + ".k_proj", width, width, false);
        addLinear(prefix + ".v_proj", width, width, true);
        addLinear(prefix + ".out_proj", width, width, true);
    };
    const auto addFeedForward = [&](const std::string& layer) {
        addNorm(layer + ".final_layer_norm");
        addLinear(layer + ".fc1", feedForward, width, true);
        addLinear(layer + ".fc2", width, feedForward, true);
    };
    // Convolution weights go by output channels, input channels and kernel width. The first
    // convolution takes the mel bins in and gives the model's width out.
    add("model.encoder.conv1.weight", {width, static_cast<std::size_t>(c.melBins), 3});
    add("model.encoder.conv1.bias", {width});
    add("model.encoder.conv2.weight", {width, width, 3});
    add("model.encoder.conv2.bias", {width});
    add("model.encoder.embed_positions.weight", {static_cast<std::size_t>(c.audioContext), width});
    for (int layer = 0; layer < c.layers; ++layer) {
        const std::string prefix = "model.encoder.layers." + std::to_string(layer);
        addAttention(prefix, "self_attn");
        addFeedForward(prefix);
    }
    addNorm("model.encoder.layer_norm");
    add("model.decoder.embed_tokens.weight", {static_cast<std::size_t>(c.vocabulary), width});
    add("model.decoder.embed_positions.weight", {static_cast<std::size_t>(c.textContext), width});
    for (int layer = 0; layer < c.layers; ++layer) {
        const std::string prefix = "model.decoder.layers." + std::to_string(layer);
        addAttention(prefix, "self_attn");
        // Decoder layers have a second attention block, over the encoder's output, which the
        // encoder's layers lack.
        addAttention(prefix, "encoder_attn");
        addFeedForward(prefix);
    }
    addNorm("model.decoder.layer_norm");
    writeFile(folder / "model.safetensors", safetensorsBytes(tensors));
}

namespace {

std::string shellQuoted(const std::string& text)
{
    // Inside single quotes the shell takes everything literally except the quote itself, which has
    // to close the string, stand escaped and open it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

const char* const kModelFiles[] = {"config.json", "generation_config.json", "model.safetensors"};

// The snapshot another tool fetched into the hub's cache, if it holds the files.
std::filesystem::path cachedSnapshot(const std::string& repository)
{
    // An unset variable and an empty one come out alike, so both fall through to the next place to
    // look.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    };
    std::filesystem::path cache = variable("HF_HUB_CACHE");
    if (cache.empty()) {
        const std::string home = variable("HF_HOME");
        cache = !home.empty() ? std::filesystem::path(home) / "hub"
                              : std::filesystem::path(variable("HOME")) / ".cache" / "huggingface" / "hub";
    }
    // The cache writes owner/name with double dashes: openai/whisper-tiny is kept under
    // models--openai--whisper-tiny. The repository must therefore contain a slash.
    const std::size_t slash = repository.find('/');
    const std::filesystem::path model =
        cache / ("models--" + repository.substr(0, slash) + "--" + repository.substr(slash + 1));
    // refs/main holds the commit the branch stood at, and the snapshot's folder is named after
    // that commit.
    std::ifstream ref(model / "refs" / "main");
    std::string commit;
    if (!std::getline(ref, commit)) {
        return {};
    }
    const std::filesystem::path snapshot = model / "snapshots" / commit;
    // A snapshot can hold just the files somebody asked for, so one lacking any of the three
    // counts as none. exists() follows links, so a link whose target is gone counts as a missing
    // file.
    for (const char* file : kModelFiles) {
        if (!std::filesystem::exists(snapshot / file)) {
            return {};
        }
    }
    return snapshot;
}

} // namespace

std::filesystem::path hubModel(const std::string& repository, std::string& whyNot)
{
    if (auto snapshot = cachedSnapshot(repository); !snapshot.empty()) {
        return snapshot;
    }
    const std::filesystem::path folder = std::filesystem::path(HOLLISK_SPEECH_TEST_MODELS) / repository;
    const char* endpoint = std::getenv("HF_ENDPOINT");
    const std::string base = endpoint != nullptr && *endpoint != '\0' ? endpoint : "https://huggingface.co";
    const char* offline = std::getenv("HF_HUB_OFFLINE");
    // Unset, empty and "0" allow fetching; any other value, even "false", means offline.
    const bool mayFetch = offline == nullptr || std::string(offline).empty() || std::string(offline) == "0";
    std::filesystem::create_directories(folder);
    for (const char* name : kModelFiles) {
        const std::filesystem::path target = folder / name;
        // Files from an earlier run are kept, so an interrupted first run goes on with what is
        // missing, and a complete folder serves offline too.
        if (std::filesystem::exists(target)) {
            continue;
        }
        if (!mayFetch) {
            whyNot = repository + " is not in the test cache and HF_HUB_OFFLINE is set";
            return {};
        }
        // Fetched aside and renamed, so a download cut short is never taken for the file.
        const std::filesystem::path partial = target.string() + ".part" + std::to_string(::getpid());
        // --fail turns an HTTP error into a failing exit status; without it the server's error
        // page would be saved as the model file. The process id in the partial name keeps two test
        // programs fetching at once from writing into the same file.
        const std::string command = "curl --fail --silent --show-error --location --connect-timeout 20 "
                                    "--max-time 600 --output " +
            shellQuoted(partial.string()) + " " + shellQuoted(base + "/" + repository + "/resolve/main/" + name) +
            " 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::filesystem::remove(partial);
            whyNot = "the hub at " + base + " gave no " + repository + "/" + name + " (curl failed)";
            return {};
        }
        // Both names lie in the same folder, so the rename stays within one file system and the
        // file appears under its final name complete.
        std::filesystem::rename(partial, target);
    }
    return folder;
}

std::filesystem::path fixturePath(const std::string& name)
{
    return std::filesystem::path(HOLLISK_SPEECH_FIXTURES) / name;
}

std::vector<float> fixtureSamples(const std::string& name)
{
    std::ifstream in(fixturePath(name), std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is bare samples with no header to skip. Halving the size drops an odd last byte.
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.data() + 2 * i, sizeof(value));
        // -32768 becomes -1, 16384 becomes 0.5, and 32767 stays just below 1.
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

} // namespace hollisk::speech::testing
