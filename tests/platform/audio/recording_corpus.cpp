/*
 * Makes the test recordings on disk and the table that pairs each with the result expected on
 * opening it. A table entry holds a function that writes its file when called with a path, so
 * building the table touches no disk. The files come from libsndfile, from headers put together
 * byte by byte whose claims need not match the data behind them, or from sparse files that are
 * nearly all hole. The sample bytes are a fixed function of their position, which lets the
 * expected value of a marked frame be computed again without reading the file.
 */
#include "recording_corpus.h"

#include "tests/support/wav_writer.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace hollisk::audio::corpus {
namespace {

// The temporary stream closes at the end of the statement, so the bytes are flushed before the
// caller goes on. An empty string still creates the file, which the empty entries rely on.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Writes the lowest byte first whatever the host's byte order, and drops bits above the width
// asked for. 44100 is 0xAC44, so in four bytes it becomes 44 AC 00 00.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The body is 16 bytes long, and the header sizes computed from it depend on that. Values are
// written as given, with no check, so that a header can claim 0 channels or 0 Hz.
std::string waveFormatChunkBody(int channels, int rate, int bits)
{
    const auto blockAlign = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bits / 8);
    std::string body;
    putLittleEndian(body, 1, 2); // PCM
    putLittleEndian(body, static_cast<std::uint64_t>(channels), 2);
    putLittleEndian(body, static_cast<std::uint32_t>(rate), 4);
    // The product is taken in 64 bits and its low 32 are kept. Three 16-bit channels at 2147483647
    // Hz need 12884901882 bytes a second, stored as 4294967290.
    putLittleEndian(body, static_cast<std::uint32_t>(rate) * blockAlign, 4);
    putLittleEndian(body, blockAlign, 2);
    putLittleEndian(body, static_cast<std::uint64_t>(bits), 2);
    return body;
}

// Byte i depends on i alone, so a longer pattern begins with every shorter one; markSample needs
// this. The i / 7 term keeps it from repeating every 256 bytes: byte 0 is 0, byte 256 is 36.
std::string samplePattern(std::size_t bytes)
{
    std::string data;
    data.reserve(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        data.push_back(static_cast<char>((i * 37 + i / 7) & 0xff));
    }
    return data;
}

// A header written by hand and samples up to `dataBytes`.
std::function<void(const std::string&)> handMade(int channels, int rate, int bits, std::uint32_t claimed,
                                                 std::size_t dataBytes)
{
    // Captured by value, because the function runs long after these arguments are gone. The claim
    // and the real size stay separate: a header may promise 1000000 bytes with 3000 behind it.
    return [=](const std::string& path) {
        writeBytes(path, waveHeader(channels, rate, bits, claimed) + samplePattern(dataBytes));
    };
}

std::function<void(const std::string&)> recording(int format, int channels, int rate, std::int64_t frames)
{
    return [=](const std::string& path) { writeRecording(path, format, channels, rate, frames); };
}

// A good 16-bit WAV of `frames` frames, then cut to `bytes` bytes.
std::function<void(const std::string&)> truncated(std::uintmax_t bytes)
{
    return [=](const std::string& path) {
        // One second of mono at two bytes a frame, 16000 bytes of samples, is longer than any cut
        // the table asks for. Cutting at 44 + 1001 leaves an odd number of bytes after a 44-byte
        // header, so the last frame is half there.
        writeRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000);
        std::filesystem::resize_file(path, bytes);
    };
}

// A recording written by libsndfile, then cut to `bytes` bytes.
std::function<void(const std::string&)> cut(int format, int channels, int rate, std::uintmax_t bytes)
{
    return [=](const std::string& path) {
        // Four seconds, to outlast the cut: resize_file also lengthens, filling with zeros, so a
        // size above the encoded one would pad the file instead of truncating it.
        writeRecording(path, format, channels, rate, std::int64_t{rate} * 4);
        std::filesystem::resize_file(path, bytes);
    };
}

std::function<void(const std::string&)> sparse(bool w64, std::uint64_t frames)
{
    // At 1000 Hz a frame lasts one millisecond, so the frame count is also the length in
    // milliseconds.
    return [=](const std::string& path) { writeSparseLong(path, w64, 1000, frames); };
}

// For paths that must be left alone: the missing file has to stay missing, and the device is there
// already.
void nothing(const std::string&) { }

} // namespace

// The tone's phase comes from the absolute frame number and the noise state lives outside the
// block loop, so block edges leave no seam in the signal and equal arguments give equal samples.
// Zero frames writes no block.
void writeRecording(const std::string& path, int format, int channels, int rate, std::int64_t frames)
{
    hollisk::testing::RecordingWriter writer(path, format, channels, rate);
    const auto ch = static_cast<std::size_t>(channels);
    std::vector<double> block;
    std::uint32_t noise = 1;
    constexpr std::int64_t kBlockFrames = 4096;
    for (std::int64_t start = 0; start < frames; start += kBlockFrames) {
        // The last block may be short: 12000 frames go out as 4096, 4096 and 3808.
        const std::int64_t count = std::min(kBlockFrames, frames - start);
        block.assign(static_cast<std::size_t>(count) * ch, 0.0);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto frame = static_cast<double>(start + i);
            for (std::size_t c = 0; c < ch; ++c) {
                // Unsigned arithmetic wraps modulo 2^32, which this generator needs; a signed type
                // would overflow. It steps once per sample, not per frame, so channels get
                // different noise.
                noise = noise * 1103515245u + 12345u;
                // The upper 16 bits, 0 to 65535, map to -1 up to just under 1 before scaling.
                const double hiss = 0.05 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
                // Amplitudes add up to at most 0.3 + 0.2 + 0.05 = 0.55, so nothing clips. The
                // first tone's frequency grows with the channel number, so swapped channels would
                // show.
                block[static_cast<std::size_t>(i) * ch + c] =
                    0.3 * std::sin(frame * 0.031 * static_cast<double>(c + 1)) + 0.2 * std::sin(frame * 0.0071) + hiss;
            }
        }
        writer.Write(block);
    }
}

std::string waveHeader(int channels, int rate, int bits, std::uint32_t dataBytes)
{
    const std::string format = waveFormatChunkBody(channels, rate, bits);
    std::string header = "RIFF";
    // RIFF sizes leave out the first 8 bytes of the file: with a 16-byte format body this is 36 +
    // dataBytes. A claim of 0xffffffff carries past 32 bits and is stored as 35.
    putLittleEndian(header, 4 + 8 + format.size() + 8 + dataBytes, 4);
    header += "WAVEfmt ";
    putLittleEndian(header, format.size(), 4);
    header += format;
    header += "data";
    putLittleEndian(header, dataBytes, 4);
    return header;
}

std::string rf64Header(int channels, int rate, int bits, std::uint64_t dataBytes)
{
    const std::string format = waveFormatChunkBody(channels, rate, bits);
    std::string header = "RF64";
    // All ones in a 32-bit size tells the reader to take the real one from the ds64 chunk; the
    // data chunk below does the same.
    putLittleEndian(header, 0xffffffff, 4);
    header += "WAVE";
    header += "ds64";
    // Three 64-bit values and a 32-bit table length: 8 + 8 + 8 + 4.
    putLittleEndian(header, 28, 4);
    // RIFF header 12, ds64 chunk with its own header 36, format chunk 8 + 16, data chunk header 8:
    // 80 bytes in all. The size written next leaves out the first 8.
    const std::uint64_t headerBytes = 12 + 36 + 8 + format.size() + 8;
    putLittleEndian(header, headerBytes + dataBytes - 8, 8);
    putLittleEndian(header, dataBytes, 8);
    // The frame count. The divisor is the bytes in a frame, so unlike waveHeader this one cannot
    // take 0 channels. Two 16-bit channels and 6442450944 bytes give 1610612736 frames.
    putLittleEndian(header, dataBytes / static_cast<std::uint64_t>(channels * bits / 8), 8);
    putLittleEndian(header, 0, 4);
    header += "fmt ";
    putLittleEndian(header, format.size(), 4);
    header += format;
    header += "data";
    putLittleEndian(header, 0xffffffff, 4);
    return header;
}

std::string w64Header(int channels, int rate, int bits, std::uint64_t dataBytes)
{
    // A Wave64 id is 16 bytes: the four letters, then a 12-byte tail that differs between the
    // outer id and the rest. Both tails must keep the same length, or the conditional in the loop
    // no longer yields an array to iterate over.
    const auto guid = [](const char* fourcc, bool riff) {
        static const unsigned char riffTail[] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
        static const unsigned char waveTail[] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
        std::string id(fourcc, 4);
        for (const unsigned char byte : riff ? riffTail : waveTail) {
            id.push_back(static_cast<char>(byte));
        }
        return id;
    };
    const std::string format = waveFormatChunkBody(channels, rate, bits);
    // Outer id, size and wave id take 40 bytes; each chunk header takes 24, a 16-byte id and an
    // 8-byte size. With the format body that makes 104.
    const std::uint64_t headerBytes = 40 + 24 + format.size() + 24;
    std::string header = guid("riff", true);
    // Wave64 sizes count their own header, so this is the whole file, with no 8 taken off as in
    // RIFF. The chunk sizes below add 24 for the same reason.
    putLittleEndian(header, headerBytes + dataBytes, 8);
    header += guid("wave", false);
    header += guid("fmt ", false);
    putLittleEndian(header, 24 + format.size(), 8);
    header += format;
    header += guid("data", false);
    putLittleEndian(header, 24 + dataBytes, 8);
    return header;
}

// Needs at least kMarkFromEnd frames, or the mark would land on the header or before the file's
// start.
void writeSparseLong(const std::string& path, bool w64, int rate, std::uint64_t frames)
{
    // In 8-bit mono a frame is one byte, so the frame count serves as the data size.
    const std::string header = w64 ? w64Header(1, rate, 8, frames) : rf64Header(1, rate, 8, frames);
    const std::string mark = samplePattern(static_cast<std::size_t>(kMarkFrames));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path);
    }
    // For an 80-byte header and 2147483647 frames this is 2147480727. Offsets past 2^31 need a
    // 64-bit off_t.
    const auto markAt = static_cast<off_t>(header.size() + frames - static_cast<std::uint64_t>(kMarkFromEnd));
    // Stops at the first step that fails, and a short write counts as failure. The mark ends 2000
    // bytes before the claimed end, so ftruncate has to stretch the file over the rest; without it
    // the file would be shorter than its header says.
    const bool written = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
        ::pwrite(fd, mark.data(), mark.size(), markAt) == static_cast<ssize_t>(mark.size()) &&
        ::ftruncate(fd, static_cast<off_t>(header.size() + frames)) == 0;
    ::close(fd);
    // Checked after the close, so the descriptor is released on failure too.
    if (!written) {
        throw std::runtime_error("cannot write the sparse file " + path);
    }
}

std::int16_t markSample(std::int64_t index)
{
    // Rebuilds the pattern up to this frame and takes its last byte, so index must not be
    // negative. The cast to unsigned char matters where plain char is signed: byte 200 would
    // otherwise read as -56.
    const auto byte = static_cast<unsigned char>(samplePattern(static_cast<std::size_t>(index) + 1).back());
    // Byte 1 of the pattern is 37, which gives (37 - 128) * 256 = -23296. The extremes, -32768 and
    // 32512, both fit in 16 bits.
    return static_cast<std::int16_t>((static_cast<int>(byte) - 128) * 256); // 8-bit PCM is unsigned
}

// File names must differ, since the files share one folder, and none may be nowhere.wav, or the
// dangling link would find a target. A name starting with a slash is used as a full path.
std::vector<Entry> entries()
{
    using O = Outcome;
    // The largest signed 32-bit millisecond count is 2^31 - 1, the last length that plays. 2^32 +
    // 5000 ms would wrap to 5000 in 32 bits and pass for a five-second file, so that entry catches
    // a length narrowed before it is checked.
    constexpr std::uint64_t k2To31 = std::uint64_t{1} << 31;
    constexpr std::uint64_t k2To32 = std::uint64_t{1} << 32;
    const auto wav = [](int subtype) { return SF_FORMAT_WAV | subtype; };
    return {
        // Every encoding libsndfile writes in WAV.
        {"WAV unsigned 8-bit", "u8.wav", recording(wav(SF_FORMAT_PCM_U8), 1, 8000, 12000), O::Plays},
        {"WAV 16-bit", "s16.wav", recording(wav(SF_FORMAT_PCM_16), 2, 44100, 20000), O::Plays},
        {"WAV 24-bit", "s24.wav", recording(wav(SF_FORMAT_PCM_24), 1, 48000, 20000), O::Plays},
        {"WAV 32-bit", "s32.wav", recording(wav(SF_FORMAT_PCM_32), 2, 96000, 20000), O::Plays},
        {"WAV float", "f32.wav", recording(wav(SF_FORMAT_FLOAT), 2, 22050, 20000), O::Plays},
        {"WAV double", "f64.wav", recording(wav(SF_FORMAT_DOUBLE), 1, 16000, 20000), O::Plays},
        {"WAV mu-law", "ulaw.wav", recording(wav(SF_FORMAT_ULAW), 1, 8000, 12000), O::Plays},
        {"WAV A-law", "alaw.wav", recording(wav(SF_FORMAT_ALAW), 1, 8000, 12000), O::Plays},
        {"WAV IMA ADPCM", "ima.wav", recording(wav(SF_FORMAT_IMA_ADPCM), 2, 22050, 20000), O::Plays},
        {"WAV MS ADPCM", "msadpcm.wav", recording(wav(SF_FORMAT_MS_ADPCM), 2, 22050, 20000), O::Plays},
        {"WAV GSM 6.10 (not seekable)", "gsm.wav", recording(wav(SF_FORMAT_GSM610), 1, 8000, 16000), O::Plays},
        {"WAV G.721 (not seekable)", "g721.wav", recording(wav(SF_FORMAT_G721_32), 1, 8000, 12000), O::Plays},
        {"WAV NMS ADPCM (not seekable)", "nms.wav", recording(wav(SF_FORMAT_NMS_ADPCM_32), 1, 8000, 12000), O::Plays},
        {"WAVE_FORMAT_EXTENSIBLE 6 channels", "wavex.wav",
         recording(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 9000), O::Plays},
        {"RF64 24-bit", "rf64.rf64", recording(SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 44100, 9000), O::Plays},
        {"W64 float", "w64.w64", recording(SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1, 32000, 9000), O::Plays},
        // The other containers.
        {"FLAC 16-bit", "s16.flac", recording(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 30000), O::Plays},
        {"FLAC 24-bit", "s24.flac", recording(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 96000, 30000), O::Plays},
        {"Ogg Vorbis", "vorbis.ogg", recording(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 90000), O::Plays},
        {"Ogg Opus", "opus.opus", recording(SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 16000, 48000), O::Plays},
        {"MP3", "stereo.mp3", recording(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 90000), O::Plays},
        {"MP3 at 8 kHz", "mono.mp3", recording(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, 40000), O::Plays},
        {"AIFF 16-bit", "s16.aiff", recording(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 9000), O::Plays},
        {"CAF 16-bit", "s16.caf", recording(SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, 48000, 9000), O::Plays},
        {"CAF ALAC", "alac.caf", recording(SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 2, 44100, 20000), O::Plays},
        {"AU 16-bit", "s16.au", recording(SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 8000, 9000), O::Plays},
        {"FLAC named .wav", "flac.wav", recording(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 9000), O::Plays},
        // Rates and channel counts at and past the limits.
        {"rate 1 kHz", "rate-1000.wav", recording(wav(SF_FORMAT_PCM_16), 1, 1000, 3000), O::Plays},
        {"rate 768 kHz", "rate-768000.wav", recording(wav(SF_FORMAT_PCM_16), 1, 768000, 20000), O::Plays},
        {"rate 999 Hz", "rate-999.wav", recording(wav(SF_FORMAT_PCM_16), 1, 999, 3000), O::RateOutOfRange},
        {"rate 768001 Hz", "rate-768001.wav", recording(wav(SF_FORMAT_PCM_16), 1, 768001, 3000), O::RateOutOfRange},
        {"header claims 2147483647 Hz", "rate-max.wav", handMade(3, 2147483647, 16, 6000, 6000), O::RateOutOfRange},
        {"header claims 1 Hz", "rate-1.wav", handMade(1, 1, 16, 6000, 6000), O::RateOutOfRange},
        {"64 channels", "ch-64.wav", handMade(64, 8000, 16, 64 * 2 * 100, 64 * 2 * 100), O::Plays},
        {"65 channels", "ch-65.wav", handMade(65, 8000, 16, 65 * 2 * 100, 65 * 2 * 100), O::TooManyChannels},
        {"header claims 0 channels", "ch-0.wav", handMade(0, 8000, 16, 2000, 2000), O::DamagedHeader},
        {"header claims 0 Hz", "rate-0.wav", handMade(1, 0, 16, 2000, 2000), O::DamagedHeader},
        // Lengths at the 32-bit millisecond edges (1 kHz: a frame is a millisecond).
        {"RF64 of 2^31 - 1 ms", "edge-below.rf64", sparse(false, k2To31 - 1), O::Plays, false},
        {"RF64 of 2^31 ms", "edge.rf64", sparse(false, k2To31), O::TooLong, false},
        {"RF64 of 2^32 ms + 5 s", "wraps.rf64", sparse(false, k2To32 + 5000), O::TooLong, false},
        {"W64 of 2^31 - 1 ms", "edge-below.w64", sparse(true, k2To31 - 1), O::Plays, false},
        {"W64 of 2^31 ms", "edge.w64", sparse(true, k2To31), O::TooLong, false},
        // Truncated and lying headers.
        {"one byte", "byte.wav", [](const std::string& path) { writeBytes(path, "R"); }, O::UnknownFormat},
        {"text", "notes.wav", [](const std::string& path) { writeBytes(path, std::string(2000, 'x')); },
         O::UnknownFormat},
        {"cut inside the RIFF header", "cut-12.wav", truncated(12), O::DamagedHeader},
        {"cut inside the format chunk", "cut-30.wav", truncated(30), O::DamagedHeader},
        {"cut in the middle of a frame", "cut-odd.wav", truncated(44 + 1001), O::Plays},
        {"data chunk claims more than there is", "lying-data.wav", handMade(1, 8000, 16, 1000000, 3000), O::Plays},
        {"data chunk claims 4 GiB", "lying-4g.wav", handMade(2, 44100, 16, 0xffffffff, 4000), O::Plays},
        {"format chunk of 0xff bytes", "damaged-fmt.wav",
         [](const std::string& path) {
             // The explicit 20 keeps the zero bytes inside the literal; without it the string
             // would end at the first one. The chunk's size is a believable 16, but every field in
             // it is all ones.
             writeBytes(path, std::string("RIFF\x30\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(28, '\xff'));
         },
         O::DamagedHeader},
        {"Ogg Vorbis cut short", "cut.ogg", cut(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 20000), O::UnknownLength},
        {"Ogg Opus cut short", "cut.opus", cut(SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 20000), O::UnknownLength},
        {"Ogg Vorbis cut in its headers", "cut-head.ogg", cut(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 3000),
         O::CutShort},
        {"MP3 cut in its first frame", "cut.mp3", cut(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 100),
         O::DamagedHeader},
        {"CAF cut short", "cut.caf", cut(SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 2, 44100, 3000), O::DamagedHeader},
        {"RF64 header only, claims 6 GB", "header-only.rf64",
         [](const std::string& path) { writeBytes(path, rf64Header(2, 48000, 16, std::uint64_t{6} << 30)); }, O::Plays},
        // Files that are not recordings, or not regular files.
        {"missing", "missing.wav", nothing, O::NotFound},
        {"empty", "empty.wav", [](const std::string& path) { writeBytes(path, ""); }, O::Empty},
        {"folder", "folder.wav", [](const std::string& path) { std::filesystem::create_directory(path); }, O::Folder},
        {"FIFO", "fifo.wav", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, O::NotRegular},
        {"character device", "/dev/null", nothing, O::NotRegular},
        {"dangling symbolic link", "dangling.wav",
         [](const std::string& path) { std::filesystem::create_symlink("nowhere.wav", path); }, O::NotFound},
        {"symbolic link loop", "loop.wav",
         [](const std::string& path) {
             // Link targets are relative and resolve from the link's own folder, so the two names
             // point at each other. Unlike the dangling link, following them never reaches a
             // missing name; the system gives up with an error instead.
             std::filesystem::create_symlink("loop-back.wav", path);
             std::filesystem::create_symlink(std::filesystem::path(path).filename(),
                                             std::filesystem::path(path).parent_path() / "loop-back.wav");
         },
         O::Unreadable},
        // Odd names.
        {"spaces", "with spaces & more.wav", recording(wav(SF_FORMAT_PCM_16), 1, 8000, 4000), O::Plays},
        {"unicode", "naïve café 日本語.wav", recording(wav(SF_FORMAT_PCM_16), 1, 8000, 4000), O::Plays},
        {"leading dash", "-rf.wav", recording(wav(SF_FORMAT_PCM_16), 1, 8000, 4000), O::Plays},
        {"newline", "two\nlines.wav", recording(wav(SF_FORMAT_PCM_16), 1, 8000, 4000), O::Plays},
        {"newline, empty", "empty\nfile.wav", [](const std::string& path) { writeBytes(path, ""); }, O::Empty},
        {"no extension, text", "README", [](const std::string& path) { writeBytes(path, "# notes\n"); },
         O::UnknownFormat},
    };
}

} // namespace hollisk::audio::corpus
