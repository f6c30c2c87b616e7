#pragma once

// A generated corpus of recordings, good and bad: every encoding libsndfile
// writes in WAV, the other containers, rates, channel counts and lengths at
// and past the program's limits, truncated and lying headers, files that are
// not regular, odd names. Only libsndfile and the standard library: the
// fuzzer's seed program uses it too.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hollisk::audio::corpus {

// What opening a corpus file must give.
enum class Outcome {
    Plays, // opens; seeks land on the frames of a decode of the whole
    NotFound,
    Unreadable,
    Folder,
    NotRegular,
    Empty,
    UnknownFormat,
    DamagedHeader,
    RateOutOfRange,
    TooManyChannels,
    TooLong,
    UnknownLength,
    CutShort,
};

struct Entry {
    std::string what; // for the test's trace
    std::string fileName; // made in the corpus folder
    std::function<void(const std::string& path)> make;
    Outcome expected;
    // Where libsndfile's sequential decode of the whole gives the reference:
    // false for sparse files of many hours, checked near their end instead.
    bool decodeWhole = true;
};

std::vector<Entry> entries();

// A recording written by libsndfile: a tone with a little noise, so no two
// nearby frames are alike and a lossy codec has something to code.
void writeRecording(const std::string& path, int format, int channels, int rate, std::int64_t frames);

// A PCM WAV header written by hand, with whatever it claims, then `dataBytes`
// bytes of samples (a pattern) up to the real end of the file.
std::string waveHeader(int channels, int rate, int bits, std::uint32_t dataBytes);

// RF64 (sizes in a ds64 chunk) and Sony Wave64 (GUID chunk ids, 64-bit
// sizes) headers of PCM that claim `dataBytes` bytes of samples.
std::string rf64Header(int channels, int rate, int bits, std::uint64_t dataBytes);
std::string w64Header(int channels, int rate, int bits, std::uint64_t dataBytes);

// A sparse RF64 or W64 file of 8-bit mono PCM that claims `frames` frames at
// `rate`; the samples are a hole, except for kMarkFrames marked frames
// kMarkFromEnd frames before the end.
void writeSparseLong(const std::string& path, bool w64, int rate, std::uint64_t frames);
inline constexpr std::int64_t kMarkFromEnd = 3000;
inline constexpr std::int64_t kMarkFrames = 1000;
// The marked frame `index` as libsndfile reads it in 16 bits.
std::int16_t markSample(std::int64_t index);

} // namespace hollisk::audio::corpus
