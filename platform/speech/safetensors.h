#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hollisk::speech {

// A tensor's values as floats: a view into the file's mapping when it is
// stored as float32 and aligned, so the weights cost no copy; else converted
// into memory of its own. A view is valid while its SafetensorsFile lives.
class FloatTensor {
public:
    FloatTensor() = default;
    FloatTensor(std::vector<std::size_t> shape, const float* mapped) : shape_(std::move(shape)), mapped_(mapped) { }
    FloatTensor(std::vector<std::size_t> shape, std::vector<float> owned)
        : shape_(std::move(shape)), owned_(std::move(owned))
    {
    }

    const std::vector<std::size_t>& shape() const noexcept { return shape_; }
    const float* data() const noexcept { return mapped_ != nullptr ? mapped_ : owned_.data(); }
    std::size_t size() const noexcept;

private:
    std::vector<std::size_t> shape_;
    const float* mapped_ = nullptr;
    std::vector<float> owned_;
};

// A model.safetensors file, mapped read-only: an 8-byte little-endian header
// length, a JSON header naming each tensor's type, shape and byte range, then
// the tensors' bytes. The whole header is checked at opening, so a damaged or
// cut-short file is refused there with a ModelFileError, never read past its
// end. The file must not be cut short while it is open (the hub's cache
// replaces a file by renaming a new one over it, which leaves the mapping
// whole).
class SafetensorsFile {
public:
    enum class Type { F32, F16, BF16, Other };

    struct Entry {
        Type type = Type::Other;
        std::string typeName; // as the header spells it ("F32", "I64", ...)
        std::vector<std::size_t> shape;
        std::size_t offset = 0; // from the start of the file
        std::size_t bytes = 0;
    };

    explicit SafetensorsFile(const std::filesystem::path& path);
    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::map<std::string, Entry>& entries() const noexcept { return entries_; }
    bool contains(const std::string& name) const { return entries_.contains(name); }

    // The tensor named, as floats (F32, F16 and BF16 are read). Throws
    // ModelFileError when it is missing or of another type.
    FloatTensor floats(const std::string& name) const;

private:
    void parseHeader(std::size_t fileSize);
    [[noreturn]] void fail(const std::string& why) const;

    std::filesystem::path path_;
    const std::byte* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::map<std::string, Entry> entries_;
};

// "[51865, 384]", for messages.
std::string describeShape(const std::vector<std::size_t>& shape);

} // namespace hollisk::speech
