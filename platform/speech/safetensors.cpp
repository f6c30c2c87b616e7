/*
 * Maps a safetensors file and serves its tensors as floats. The constructor maps the file and has
 * parseHeader check each tensor's type, shape and byte range against the file's size before it
 * enters entries_; floats relies on those checks and reads the mapping without bounds tests of its
 * own. Aligned F32 data is handed out in place, so the file object must outlive such tensors,
 * while other readable data is converted into a vector. Failures go through fail, which puts the
 * path into the message.
 */
#include "platform/speech/safetensors.h"

#include "platform/speech/model_file_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace hollisk::speech {

namespace {

static_assert(std::endian::native == std::endian::little, "tensors are read in place as little-endian");

// Far above any real header (whisper-large's is about 100 kB); a length past
// it is damage, and parsing it would only cost memory.
constexpr std::size_t kMaxHeaderBytes = std::size_t{64} << 20;
// The header is an object of objects holding arrays; anything deeper is not
// a header, and is refused before the parser builds it.
constexpr int kMaxHeaderDepth = 4;

// A scan of the brackets alone, without building anything, since the JSON parser would allocate
// for each level. A normal header reaches depth 3: the index, a tensor's object, its shape array.
// Brackets inside strings do not count, because a tensor's name may contain them.
bool nestedTooDeep(const char* text, std::size_t length)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxHeaderDepth) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// Only the types floats can convert get a value of their own. Other known types, such as I64, are
// still indexed and are refused only when read as floats.
SafetensorsFile::Type typeNamed(const std::string& name)
{
    if (name == "F32") {
        return SafetensorsFile::Type::F32;
    }
    if (name == "F16") {
        return SafetensorsFile::Type::F16;
    }
    if (name == "BF16") {
        return SafetensorsFile::Type::BF16;
    }
    return SafetensorsFile::Type::Other;
}

// Bytes per value of the types a header may name; 0 for a name unknown.
std::size_t typeBytes(const std::string& name)
{
    static const std::map<std::string, std::size_t> sizes = {
        {"BOOL", 1}, {"U8", 1},  {"I8", 1},  {"F8_E4M3", 1}, {"F8_E5M2", 1}, {"U16", 2}, {"I16", 2}, {"F16", 2},
        {"BF16", 2}, {"U32", 4}, {"I32", 4}, {"F32", 4},     {"U64", 8},     {"I64", 8}, {"F64", 8}};
    const auto found = sizes.find(name);
    return found == sizes.end() ? 0 : found->second;
}

// Widens an IEEE half to a float. Every half has an exact float, so no rounding is involved.
float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t{half & 0x8000u} << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits = 0;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13); // infinity or NaN
    } else if (exponent != 0) {
        // The exponent's bias changes from 15 to 127, hence 112. For 0x3c00 the exponent 15
        // becomes 127 and the mantissa is 0, which gives 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal: shift the mantissa up to normal form.
        std::uint32_t shifted = 113;
        // Each shift doubles the mantissa, so the exponent drops by one to keep the value. The
        // smallest half, 0x0001, takes ten shifts and ends with exponent 103, that is 2^-24. The
        // leading bit is then masked off because a normal float implies it.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --shifted;
        }
        bits = sign | (shifted << 23) | ((mantissa & 0x3ffu) << 13);
    } else {
        bits = sign;
    }
    return std::bit_cast<float>(bits);
}

} // namespace

std::string describeShape(const std::vector<std::size_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + "]";
}

// The product of the extents: an empty shape is a scalar with one value, and a zero extent makes
// the tensor empty.
std::size_t FloatTensor::size() const noexcept
{
    std::size_t count = 1;
    for (const std::size_t extent : shape_) {
        count *= extent;
    }
    return count;
}

SafetensorsFile::SafetensorsFile(const std::filesystem::path& path) : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(std::string("cannot be opened (") + std::strerror(errno) + ")");
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        fail("is not a regular file");
    }
    const auto fileSize = static_cast<std::size_t>(status.st_size);
    // The length field must fit before parseHeader reads it, and its subtraction of those 8 bytes
    // must not wrap around.
    if (fileSize < sizeof(std::uint64_t)) {
        ::close(fd);
        fail("is too short to hold a header");
    }
    // The mapping stays valid after the descriptor is closed, so no descriptor is kept.
    void* map = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        fail(std::string("cannot be mapped (") + std::strerror(errno) + ")");
    }
    map_ = static_cast<const std::byte*>(map);
    mapBytes_ = fileSize;
    // The destructor does not run when a constructor throws, so the mapping has to be released
    // here.
    try {
        parseHeader(fileSize);
    } catch (...) {
        ::munmap(const_cast<std::byte*>(map_), mapBytes_);
        throw;
    }
}

SafetensorsFile::~SafetensorsFile() { ::munmap(const_cast<std::byte*>(map_), mapBytes_); }

void SafetensorsFile::fail(const std::string& why) const
{
    throw ModelFileError("The model file " + path_.string() + " " + why + ".");
}

void SafetensorsFile::parseHeader(std::size_t fileSize)
{
    std::uint64_t headerBytes = 0;
    // The length is bounded by the bytes really present before the text behind it is touched.
    std::memcpy(&headerBytes, map_, sizeof(headerBytes));
    const std::size_t available = fileSize - sizeof(headerBytes);
    if (headerBytes > available || headerBytes > kMaxHeaderBytes) {
        fail("is damaged or cut short: its header claims " + std::to_string(headerBytes) + " bytes of " +
             std::to_string(available));
    }
    const auto* text = reinterpret_cast<const char*>(map_ + sizeof(headerBytes));
    const auto headerLength = static_cast<std::size_t>(headerBytes);
    if (nestedTooDeep(text, headerLength)) {
        fail("is damaged: its header is not a tensor index");
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, and the caller gets a
    // ModelFileError rather than the parser's own exception.
    const nlohmann::json header = nlohmann::json::parse(text, text + headerLength, nullptr, false);
    if (header.is_discarded() || !header.is_object()) {
        fail("is damaged: its header is not valid JSON");
    }
    const std::size_t dataStart = sizeof(headerBytes) + headerLength;
    const std::size_t dataBytes = fileSize - dataStart;
    for (const auto& [name, description] : header.items()) {
        if (name == "__metadata__") {
            continue;
        }
        // Calls fail and so never returns; the checks below rely on that and go on without an
        // else.
        const auto bad = [&](const std::string& what) { fail("is damaged: tensor " + name + " " + what); };
        if (!description.is_object()) {
            bad("has no description");
        }
        const auto dtype = description.find("dtype");
        const auto shape = description.find("shape");
        const auto offsets = description.find("data_offsets");
        if (dtype == description.end() || !dtype->is_string() || shape == description.end() || !shape->is_array() ||
            offsets == description.end() || !offsets->is_array() || offsets->size() != 2) {
            bad("lacks its type, shape or byte range");
        }
        Entry entry;
        entry.typeName = dtype->get<std::string>();
        entry.type = typeNamed(entry.typeName);
        const std::size_t valueBytes = typeBytes(entry.typeName);
        if (valueBytes == 0) {
            bad("has an unknown type " + entry.typeName);
        }
        std::size_t count = 1;
        for (const auto& extent : *shape) {
            if (!extent.is_number_unsigned()) {
                bad("has a shape that is not a list of sizes");
            }
            const auto value = extent.get<std::uint64_t>();
            // Tests by division before multiplying, since a wrapped product could match a small
            // byte range. With 64-bit sizes, extents of 2^32 and 2^32 are refused at the second
            // one. Zero is let through, as it cannot overflow and must not be a divisor.
            if (value != 0 && count > std::numeric_limits<std::size_t>::max() / value) {
                bad("has a shape too large to address");
            }
            count *= static_cast<std::size_t>(value);
            entry.shape.push_back(static_cast<std::size_t>(value));
        }
        const auto& begin = (*offsets)[0];
        const auto& end = (*offsets)[1];
        if (!begin.is_number_unsigned() || !end.is_number_unsigned()) {
            bad("has a byte range that is not two offsets");
        }
        const auto first = begin.get<std::uint64_t>();
        const auto last = end.get<std::uint64_t>();
        if (first > last || last > dataBytes) {
            bad("lies past the end of the file (cut short?)");
        }
        // The range must hold exactly the shape's values: [51865, 384] in F16 is 19916160 values
        // and needs 39832320 bytes. This is what lets floats size its loops from entry.bytes.
        if (count > std::numeric_limits<std::size_t>::max() / valueBytes || last - first != count * valueBytes) {
            bad("has a byte range that does not match its shape " + describeShape(entry.shape));
        }
        // The header counts offsets from the end of its own text; adding dataStart makes them
        // count from the start of the file, as floats expects.
        entry.offset = dataStart + static_cast<std::size_t>(first);
        entry.bytes = static_cast<std::size_t>(last - first);
        entries_.emplace(name, std::move(entry));
    }
}

FloatTensor SafetensorsFile::floats(const std::string& name) const
{
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        fail("has no tensor " + name);
    }
    const Entry& entry = found->second;
    const std::byte* bytes = map_ + entry.offset;
    switch (entry.type) {
    case Type::F32: {
        // The mapping starts on a page boundary, so the offset alone decides the alignment. The
        // format's header can have any length, and misaligned values must be copied before they
        // are used as floats.
        if (entry.offset % alignof(float) == 0) {
            return {entry.shape, reinterpret_cast<const float*>(bytes)};
        }
        std::vector<float> values(entry.bytes / sizeof(float));
        std::memcpy(values.data(), bytes, entry.bytes);
        return {entry.shape, std::move(values)};
    }
    case Type::F16:
    case Type::BF16: {
        std::vector<float> values(entry.bytes / sizeof(std::uint16_t));
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint16_t half = 0;
            std::memcpy(&half, bytes + i * sizeof(half), sizeof(half));
            // A BF16 value is the upper half of a float32, so a shift restores it: 0x3f80 becomes
            // 0x3f800000, which is 1.0.
            values[i] = entry.type == Type::F16 ? halfToFloat(half)
                                                : std::bit_cast<float>(static_cast<std::uint32_t>(half) << 16);
        }
        return {entry.shape, std::move(values)};
    }
    case Type::Other:
        break;
    }
    fail("stores tensor " + name + " as " + entry.typeName + ", which cannot be read as floats");
}

} // namespace hollisk::speech
