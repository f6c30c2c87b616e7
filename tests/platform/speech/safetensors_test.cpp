// The safetensors reader: float32, float16 and bfloat16 tensors read as
// floats, and a table of damaged and cut-short files, each refused with a
// sentence that names the file.
#include "platform/speech/model_file_error.h"
#include "platform/speech/safetensors.h"
#include "tests/platform/speech/speech_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using hollisk::speech::ModelFileError;
using hollisk::speech::SafetensorsFile;
using namespace hollisk::speech::testing;

namespace {

// Makes a one-dimensional tensor from raw 16-bit patterns. The type is only a label, so the same
// helper serves F16, BF16 and the unsupported I16. The bytes are copied in the host's order, which
// has to be little-endian to match the format.
StoredTensor halfTensor(std::string name, std::string type, const std::vector<std::uint16_t>& values)
{
    std::vector<std::byte> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return {std::move(name), std::move(type), {values.size()}, std::move(bytes)};
}

std::vector<std::byte> bytesOf(const std::string& text)
{
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// Builds a file by hand: an 8-byte length, the header text as given, then dataBytes zeros. The
// header is not checked, so it can say things that a proper writer would not. For "{}" the length
// is 2 and the file 10 bytes long.
std::vector<std::byte> withHeader(const std::string& header, std::size_t dataBytes = 0)
{
    std::vector<std::byte> bytes(8);
    const std::uint64_t length = header.size();
    std::memcpy(bytes.data(), &length, sizeof(length));
    const auto text = bytesOf(header);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(bytes.size() + dataBytes);
    return bytes;
}

// Only opens the file and reads no tensor, so damage has to be noticed on opening. An empty result
// means the file was accepted.
std::string errorOpening(const std::filesystem::path& path)
{
    try {
        SafetensorsFile file(path);
    } catch (const ModelFileError& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(SafetensorsTest, ReadsFloatHalfAndBrainFloatTensorsAsFloats)
{
    const TemporaryFolder folder;
    const auto path = folder.path() / "model.safetensors";
    writeFile(path,
              safetensorsBytes({
                  floatTensor("weights", {2, 3}, {1.0f, -2.5f, 3.25f, 0.0f, 1e-8f, -7.0f}),
                  // 1, -2, 65504 (the largest), 2^-24 (the smallest subnormal), 2^-15 (a subnormal), -0, inf
                  halfTensor("half", "F16", {0x3c00, 0xc000, 0x7bff, 0x0001, 0x0200, 0x8000, 0x7c00}),
                  // 1, -3.140625, 1e38-ish, a NaN
                  halfTensor("brain", "BF16", {0x3f80, 0xc049, 0x7e96, 0x7fc0}),
                  halfTensor("odd", "I16", {1, 2}),
              }));
    // The I16 tensor does not keep the file from opening; it is refused only when asked for as
    // floats.
    const SafetensorsFile file(path);

    const auto weights = file.floats("weights");
    EXPECT_EQ(weights.shape(), (std::vector<std::size_t>{2, 3}));
    ASSERT_EQ(weights.size(), 6u);
    EXPECT_EQ(std::vector<float>(weights.data(), weights.data() + 6),
              (std::vector<float>{1.0f, -2.5f, 3.25f, 0.0f, 1e-8f, -7.0f}));

    const auto half = file.floats("half");
    ASSERT_EQ(half.size(), 7u);
    EXPECT_EQ(half.data()[0], 1.0f);
    EXPECT_EQ(half.data()[1], -2.0f);
    EXPECT_EQ(half.data()[2], 65504.0f);
    EXPECT_EQ(half.data()[3], std::ldexp(1.0f, -24));
    // 0x0200 is 512 steps of 2^-24, which is 2^-15. Subnormals have no implicit leading one, so
    // they need a conversion of their own.
    EXPECT_EQ(half.data()[4], std::ldexp(1.0f, -15));
    // Minus zero compares equal to zero, so the sign has to be looked at separately.
    EXPECT_TRUE(half.data()[5] == 0.0f && std::signbit(half.data()[5]));
    EXPECT_EQ(half.data()[6], std::numeric_limits<float>::infinity());

    const auto brain = file.floats("brain");
    ASSERT_EQ(brain.size(), 4u);
    EXPECT_EQ(brain.data()[0], 1.0f);
    EXPECT_EQ(brain.data()[1], -3.140625f);
    // A bfloat16 is the upper half of a float32, so 0x7e96 widens to 0x7e960000 exactly.
    EXPECT_EQ(brain.data()[2], std::bit_cast<float>(0x7e960000u));
    EXPECT_TRUE(std::isnan(brain.data()[3]));

    EXPECT_THROW(file.floats("odd"), ModelFileError);
    EXPECT_THROW(file.floats("absent"), ModelFileError);
}

TEST(SafetensorsTest, RefusesDamagedFilesWithASentenceNamingThem)
{
    // The intact file that the cut-short cases are taken from. Twenty bytes hold the length and 12
    // bytes of the header; dropping the last byte leaves tensor "b" one byte short.
    const auto good = safetensorsBytes({floatTensor("a", {4}, {1, 2, 3, 4}), floatTensor("b", {2, 2}, {5, 6, 7, 8})});
    // The data sizes are chosen so that the intended rule is the one broken. For "range past the
    // end" the offsets fit the shape, two floats in 8 bytes, but only 4 bytes follow; for "range
    // not the shape's size" 8 bytes are there, but the range covers 4. The overflowing shape
    // multiplies to 2^68, which wraps to 0 in 64 bits.
    const struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than the header's length", bytesOf("abcd")},
        {"cut short inside the header", std::vector<std::byte>(good.begin(), good.begin() + 20)},
        {"cut short inside the data", std::vector<std::byte>(good.begin(), good.end() - 1)},
        {"header length past the end",
         [] {
             auto bytes = withHeader("{}");
             // The length is little-endian, so byte 7 is its highest: 0x40 times 2^56.
             bytes[7] = std::byte{0x40}; // 2^62 bytes
             return bytes;
         }()},
        {"header not JSON", withHeader("{\"a\": [")},
        {"header a list", withHeader("[1, 2]")},
        {"nested far too deep", withHeader(std::string(100000, '[') + std::string(100000, ']'))},
        {"tensor not an object", withHeader(R"({"a": 5})")},
        {"no dtype", withHeader(R"({"a": {"shape": [1], "data_offsets": [0, 4]}})", 4)},
        {"unknown dtype", withHeader(R"({"a": {"dtype": "F31", "shape": [1], "data_offsets": [0, 4]}})", 4)},
        {"negative extent", withHeader(R"({"a": {"dtype": "F32", "shape": [-1], "data_offsets": [0, 4]}})", 4)},
        {"fractional extent", withHeader(R"({"a": {"dtype": "F32", "shape": [1.5], "data_offsets": [0, 4]}})", 4)},
        {"shape overflowing",
         withHeader(R"({"a": {"dtype": "F32", "shape": [4294967296, 4294967296, 16], "data_offsets": [0, 4]}})", 4)},
        {"range backwards", withHeader(R"({"a": {"dtype": "F32", "shape": [1], "data_offsets": [4, 0]}})", 4)},
        {"range past the end", withHeader(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}})", 4)},
        {"range not the shape's size",
         withHeader(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 4]}})", 8)},
        {"one offset", withHeader(R"({"a": {"dtype": "F32", "shape": [1], "data_offsets": [0]}})", 4)},
    };
    const TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder.path() / "model.safetensors";
        // Each round replaces the same file. The reader from the round before is already
        // destroyed, as errorOpening keeps it in a local.
        writeFile(path, c.bytes);
        const std::string error = errorOpening(path);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_EQ(error.back(), '.') << error;
    }
    EXPECT_NE(errorOpening(folder.path() / "missing.safetensors").find("cannot be opened"), std::string::npos);
    // On POSIX a folder can be opened for reading like a file, so it needs a check and a message
    // of its own.
    EXPECT_NE(errorOpening(folder.path()).find("not a regular file"), std::string::npos);
}
