/*
 * Finds the frames of a DSS file itself and hands them out as packets with timestamps counted in
 * samples. openDssStream checks the file's first bytes and mode, builds a DssStream and has it
 * count its frames; until that is done frames_ is 0 and a read reports the end. FrameBytes hides
 * the block headers, so the rest of the code works with offsets into one continuous run. SP
 * offsets are computed from the frame number, while LP offsets come from checkpoints noted during
 * the count, and there next_ and offset_ have to name the same frame.
 */
#include "platform/audio/readers/dss_stream.h"

#include "platform/audio/readers/reader_refusal.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace hollisk::audio {
namespace {

constexpr std::int64_t kBlockBytes = 512;
constexpr std::int64_t kBlockHeaderBytes = 6;
constexpr std::int64_t kFrameBytesPerBlock = kBlockBytes - kBlockHeaderBytes;
constexpr std::int64_t kCodecAt = 0x2a4;

// SP frames: 41 bytes each, laid out as 42 and 40 by turns, 264 samples.
constexpr int kSpPacketBytes = 42;
constexpr std::int64_t kSpSamples = 264;
// LP frames: G.723.1, the size by the first byte's low bits, 240 samples;
// a first byte of 0xff ends the frames.
constexpr std::array<std::int64_t, 4> kLpFrameBytes{24, 20, 4, 1};
constexpr std::int64_t kLpSamples = 240;
// An LP frame's place is noted at least every this many bytes of frames.
constexpr std::int64_t kLpCheckpointBytes = 4096;

// The frame bytes of the file, as one run: the blocks' headers stepped over.
class FrameBytes {
public:
    FrameBytes(int fd, std::int64_t headerBytes, std::int64_t fileSize) : fd_(fd), headerBytes_(headerBytes)
    {
        // Each whole block gives 506 bytes, and a partial last block what follows its header. With
        // a 1024-byte header and a file of 2636 bytes, 1612 remain: 3 blocks and 76 bytes, so 3 *
        // 506 + 70 = 1588. A file shorter than its header gives 0.
        const std::int64_t blocks = std::max<std::int64_t>(fileSize - headerBytes, 0);
        size_ = blocks / kBlockBytes * kFrameBytesPerBlock +
            std::max<std::int64_t>(blocks % kBlockBytes - kBlockHeaderBytes, 0);
    }

    std::int64_t size() const noexcept { return size_; }

    // Copies `count` frame bytes from `at`; false past the end or where the
    // file cannot be read.
    bool read(std::int64_t at, std::uint8_t* out, std::int64_t count) noexcept
    {
        // Comparing count with size_ - at, rather than adding at and count, cannot overflow.
        if (at < 0 || count < 0 || at > size_ || count > size_ - at) {
            return false;
        }
        while (count > 0) {
            // A piece stops at its block's end. Reading 42 bytes at 1000 takes 12 from block 1, at
            // headerBytes_ + 512 + 6 + 494, and the other 30 from just after block 2's header.
            const std::int64_t piece = std::min(count, kFrameBytesPerBlock - at % kFrameBytesPerBlock);
            const std::int64_t from =
                headerBytes_ + at / kFrameBytesPerBlock * kBlockBytes + kBlockHeaderBytes + at % kFrameBytesPerBlock;
            if (!copy(from, out, piece)) {
                return false;
            }
            at += piece;
            out += piece;
            count -= piece;
        }
        return true;
    }

private:
    // From a window of the file, read 64 KB at a time.
    bool copy(std::int64_t from, std::uint8_t* out, std::int64_t count) noexcept
    {
        // On a miss the window is refilled starting at the wanted byte, so a forward walk needs
        // few system calls, while a step back before the window reads the file again.
        if (from < windowStart_ || from + count > windowStart_ + windowBytes_) {
            const ssize_t got = ::pread(fd_, window_.data(), window_.size(), from);
            if (got < count) {
                // The failed read may have overwritten part of the window, so nothing in it may be
                // served any more. A short read that still covers `count` is accepted, as happens
                // near the file's end.
                windowBytes_ = 0;
                return false;
            }
            windowStart_ = from;
            windowBytes_ = got;
        }
        std::copy_n(window_.begin() + (from - windowStart_), count, out);
        return true;
    }

    int fd_;
    std::int64_t headerBytes_;
    std::int64_t size_ = 0;
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(64 << 10);
    std::int64_t windowStart_ = 0;
    std::int64_t windowBytes_ = 0;
};

class DssStream final : public PacketSource {
public:
    enum class Mode { StandardPlay, LongPlay };

    DssStream(int fd, std::int64_t headerBytes, std::int64_t fileSize, Mode mode)
        : frameBytes_(fd, headerBytes, fileSize),
          mode_(mode),
          parameters_(mode == Mode::StandardPlay ? AudioCodecParameters(AV_CODEC_ID_DSS_SP, 11025, 1)
                                                 : AudioCodecParameters(AV_CODEC_ID_G723_1, 8000, 1))
    {
    }

    // Counts the frames; false where that is not done by `deadline`.
    bool countFrames(std::chrono::steady_clock::time_point deadline)
    {
        if (mode_ == Mode::StandardPlay) {
            countStandardPlayFrames();
            return true;
        }
        return surveyLongPlayFrames(deadline);
    }

    const AVCodecParameters& parameters() const noexcept override { return *parameters_; }
    AVRational timeBase() const noexcept override { return AVRational{1, parameters_->sample_rate}; }

    int read(AVPacket& packet) noexcept override
    {
        if (next_ >= frames_) {
            return AVERROR_EOF;
        }
        const int made = mode_ == Mode::StandardPlay ? standardPlayPacket(packet) : longPlayPacket(packet);
        if (made < 0) {
            return made;
        }
        const std::int64_t samples = mode_ == Mode::StandardPlay ? kSpSamples : kLpSamples;
        packet.pts = next_ * samples;
        packet.dts = packet.pts;
        packet.duration = samples;
        packet.flags |= AV_PKT_FLAG_KEY;
        ++next_;
        return 0;
    }

    bool seekBefore(std::int64_t pts) noexcept override
    {
        const std::int64_t samples = mode_ == Mode::StandardPlay ? kSpSamples : kLpSamples;
        // Rounds down to the frame that holds pts: in SP, 1000 / 264 is frame 3, which starts at
        // 792. Times outside the recording go to its first or last frame.
        return moveTo(std::clamp<std::int64_t>(pts / samples, 0, std::max<std::int64_t>(frames_ - 1, 0)));
    }

    bool rewind(std::int64_t) noexcept override { return moveTo(0); }

    std::optional<IndexedLength> indexedLength() const noexcept override
    {
        const std::int64_t end = frames_ * (mode_ == Mode::StandardPlay ? kSpSamples : kLpSamples);
        return IndexedLength{end, frames_ > 0 ? std::optional(end) : std::nullopt, false};
    }

private:
    // SP frame `k` starts 41 k bytes in, one more where it is an odd one,
    // which its decoder takes byte-swapped: 40 bytes of it, and its first
    // byte from the end of the frame before.
    static std::int64_t standardPlayStart(std::int64_t frame) noexcept { return 41 * frame + (frame & 1); }
    // An even and an odd frame together fill 82 bytes: frame 0 takes bytes 0 to 41, frame 1 takes
    // 42 to 81, and frame 2 starts at 82.
    static std::int64_t standardPlayBytes(std::int64_t frame) noexcept { return (frame & 1) != 0 ? 40 : 42; }

    void countStandardPlayFrames() noexcept
    {
        // Starts from an estimate that is never too low and steps down until the last frame fits.
        // For 100 bytes it is 3, but frame 2 would end at 124; frame 1 ends at 82, so 2 frames
        // remain.
        std::int64_t frames = frameBytes_.size() / 41 + 1;
        while (frames > 0 && standardPlayStart(frames - 1) + standardPlayBytes(frames - 1) > frameBytes_.size()) {
            --frames;
        }
        frames_ = frames;
    }

    int standardPlayPacket(AVPacket& packet) noexcept
    {
        const int made = av_new_packet(&packet, kSpPacketBytes);
        if (made < 0) {
            return made;
        }
        std::uint8_t* out = packet.data;
        const std::int64_t at = standardPlayStart(next_);
        if ((next_ & 1) == 0) {
            if (!frameBytes_.read(at, out, kSpPacketBytes)) {
                av_packet_unref(&packet);
                return AVERROR(EIO);
            }
        } else {
            // The 40 bytes go in at 3; the even bytes move down by four.
            std::array<std::uint8_t, kSpPacketBytes + 1> read{};
            std::uint8_t carried = 0;
            // An odd frame starts one byte past 41 k, so at - 2 is byte 40 of the 42 bytes of the
            // even frame before it.
            if (!frameBytes_.read(at, read.data() + 3, 40) || !frameBytes_.read(at - 2, &carried, 1)) {
                av_packet_unref(&packet);
                return AVERROR(EIO);
            }
            // The frame's bytes 0, 2, 4 and so on go to packet positions 3, 5, 7 up to 41, and the
            // loop after this puts its bytes 1, 3, 5 at positions 0, 2, 4 up to 38. That leaves
            // position 1 for the carried byte.
            for (int index = 3; index < kSpPacketBytes; index += 2) {
                out[index] = read[static_cast<std::size_t>(index)];
            }
            for (int index = 0; index < kSpPacketBytes - 2; index += 2) {
                out[index] = read[static_cast<std::size_t>(index + 4)];
            }
            out[1] = carried;
        }
        // In an even frame this byte belongs to the odd frame that follows; in an odd one neither
        // loop has written it, and av_new_packet does not clear the data.
        out[kSpPacketBytes - 2] = 0;
        return 0;
    }

    // One pass through the LP frames: how many there are, and where one
    // starts at least every 4 KB.
    bool surveyLongPlayFrames(std::chrono::steady_clock::time_point deadline)
    {
        std::int64_t at = 0;
        std::int64_t frame = 0;
        std::uint8_t first = 0;
        while (frameBytes_.read(at, &first, 1) && first != 0xff) {
            const std::int64_t bytes = kLpFrameBytes[first & 3];
            // A last frame that the file holds only in part is not counted.
            if (bytes > frameBytes_.size() - at) {
                break;
            }
            // The first frame always gets a checkpoint, so the list is empty only when there are
            // no frames. The spacing is in bytes, not frames: with 24-byte frames the next one is
            // at frame 171, offset 4104. The clock is read only here, which spares a call for each
            // frame.
            if (checkpoints_.empty() || at - checkpoints_.back().offset >= kLpCheckpointBytes) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return false;
                }
                checkpoints_.push_back({frame, at});
            }
            at += bytes;
            ++frame;
        }
        frames_ = frame;
        return true;
    }

    int longPlayPacket(AVPacket& packet) noexcept
    {
        std::uint8_t first = 0;
        if (!frameBytes_.read(offset_, &first, 1)) {
            return AVERROR(EIO);
        }
        const std::int64_t bytes = kLpFrameBytes[first & 3];
        const int made = av_new_packet(&packet, static_cast<int>(bytes));
        if (made < 0) {
            return made;
        }
        if (!frameBytes_.read(offset_, packet.data, bytes)) {
            av_packet_unref(&packet);
            return AVERROR(EIO);
        }
        offset_ += bytes;
        return 0;
    }

    bool moveTo(std::int64_t frame) noexcept
    {
        next_ = frame;
        if (mode_ == Mode::StandardPlay || checkpoints_.empty()) {
            return true;
        }
        // Finds the last checkpoint at or before the frame, then steps over frames by their sizes.
        // With checkpoints at frames 0, 171 and 342, frame 200 starts from 171 and takes 29 steps.
        // `after - 1` is valid because the first checkpoint is frame 0 and callers pass no
        // negative frame.
        const auto after =
            std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                             [](std::int64_t wanted, const Checkpoint& mark) { return wanted < mark.frame; });
        const Checkpoint& mark = *(after - 1);
        offset_ = mark.offset;
        for (std::int64_t at = mark.frame; at < frame; ++at) {
            std::uint8_t first = 0;
            if (!frameBytes_.read(offset_, &first, 1)) {
                return false;
            }
            offset_ += kLpFrameBytes[first & 3];
        }
        return true;
    }

    struct Checkpoint {
        std::int64_t frame;
        // Counted in the run of frame bytes that FrameBytes presents, not in the file.
        std::int64_t offset;
    };

    FrameBytes frameBytes_;
    Mode mode_;
    CodecParameters parameters_;
    std::int64_t frames_ = 0;
    std::vector<Checkpoint> checkpoints_; // LP only
    std::int64_t next_ = 0; // the frame the next read returns
    std::int64_t offset_ = 0; // LP: where it starts
};

} // namespace

std::unique_ptr<PacketSource> openDssStream(int fd, std::int64_t fileSize,
                                            std::chrono::steady_clock::time_point deadline)
{
    std::array<std::uint8_t, 4> magic{};
    std::uint8_t codec = 0;
    if (::pread(fd, magic.data(), magic.size(), 0) != 4 || ::pread(fd, &codec, 1, kCodecAt) != 1) {
        return nullptr;
    }
    // The first byte is also the header's length in blocks: 2 puts the first frame block at 1024,
    // 3 at 1536.
    if ((magic[0] != 2 && magic[0] != 3) || magic[1] != 'd' || magic[2] != 's' || magic[3] != 's') {
        return nullptr;
    }
    if (codec != 0 && codec != 2) {
        // Neither FFmpeg's demuxer nor this reader knows another mode.
        throw ReaderRefusal("its DSS encoding (mode " + std::to_string(codec) + ") is not one this program decodes");
    }
    auto stream = std::make_unique<DssStream>(fd, magic[0] * kBlockBytes, fileSize,
                                              codec == 0 ? DssStream::Mode::StandardPlay : DssStream::Mode::LongPlay);
    if (!stream->countFrames(deadline)) {
        return nullptr;
    }
    return stream;
}

} // namespace hollisk::audio
