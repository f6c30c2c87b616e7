#include "platform/audio/readers/sndfile_reader.h"

#include "platform/audio/playback_timing.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace hollisk::audio {
namespace {

// Lossy codecs whose decoder carries state from one block to the next (and,
// for MP3, takes bits from earlier frames): right after libsndfile's seek
// the first blocks differ from a decode of the whole, and a Vorbis seek from
// a nearby position can land a block away.
bool needsPreroll(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// How far before the frame a lossy seek starts decoding. Measured: 2 s lets
// every decoder here settle on exactly the samples of a whole decode (Opus at
// 8 kHz needed the longest), and costs a few milliseconds per seek.
constexpr std::int64_t kPrerollMs = 2000;

// Frames decoded at a time into the scratch buffer.
constexpr std::int64_t kScratchFrames = 2048;

sf_count_t readFrames(SNDFILE* file, std::int16_t* out, sf_count_t frames) { return sf_readf_short(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, std::int32_t* out, sf_count_t frames) { return sf_readf_int(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }

// A 16-bit decoded sample as libsndfile hands it out in another type.
template <typename Sample> Sample fromInt16(std::int16_t value) noexcept;
template <> std::int16_t fromInt16(std::int16_t value) noexcept { return value; }
template <> std::int32_t fromInt16(std::int16_t value) noexcept { return static_cast<std::int32_t>(value) * 65536; }
template <> float fromInt16(std::int16_t value) noexcept { return static_cast<float>(value) / 32768.0f; }

enum class Seeking {
    Direct, // libsndfile lands on the frame
    Preroll, // lossy: decode forward from a little before the frame
    Sequential, // not seekable: decode in order, keep what was decoded
};

Seeking seekingOf(const SF_INFO& header)
{
    return header.seekable == 0       ? Seeking::Sequential
        : needsPreroll(header.format) ? Seeking::Preroll
                                      : Seeking::Direct;
}

} // namespace

// libsndfile reads the descriptor from its current offset. It closes a
// descriptor it refuses even when told not to, so it is given a copy of its
// own, which it closes with its handle.
SNDFILE* openFromStart(int fd, SF_INFO& header) noexcept
{
    header = SF_INFO{};
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return nullptr;
    }
    if (::lseek(copy, 0, SEEK_SET) != 0) {
        ::close(copy);
        return nullptr;
    }
    return sf_open_fd(copy, SFM_READ, &header, SF_TRUE);
}

namespace {

SampleFormat sampleFormatOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return SampleFormat::Int32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return SampleFormat::Float32;
    default: // 8/16-bit PCM and the compressed codecs decode to 16 bits
        return SampleFormat::Int16;
    }
}

// The open descriptor and libsndfile's handle on it, and how a seek is done.
class SndfileReader final : public ReadsEveryType<SndfileReader> {
public:
    SndfileReader(UniqueFd fd, SNDFILE* file, const SF_INFO& header, Seeking seeking, std::size_t cacheBytes)
        : fd_(std::move(fd)),
          file_(file),
          frames_(header.frames),
          channels_(static_cast<std::size_t>(header.channels)),
          seeking_(seeking),
          prerollFrames_(msToFrames(kPrerollMs, header.samplerate)),
          scratch_(static_cast<std::size_t>(kScratchFrames) * channels_),
          cacheFrames_(static_cast<std::int64_t>(cacheBytes / (sizeof(std::int16_t) * channels_)))
    {
    }

    ~SndfileReader() override
    {
        if (file_ != nullptr) {
            sf_close(file_);
        }
    }

    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;

    bool seek(std::int64_t frame) noexcept override
    {
        if (file_ == nullptr || frame < 0 || frame > frames_) {
            return false;
        }
        switch (seeking_) {
        case Seeking::Direct:
            return sf_seek(file_, frame, SEEK_SET) == frame;
        case Seeking::Preroll: {
            // From the start first: a fresh search, not one from wherever
            // the decoder stands.
            const std::int64_t start = std::max<std::int64_t>(frame - prerollFrames_, 0);
            if (sf_seek(file_, 0, SEEK_SET) != 0 || sf_seek(file_, start, SEEK_SET) != start) {
                return false;
            }
            return discard(frame - start);
        }
        case Seeking::Sequential:
            position_ = frame; // the next read decodes its way there
            return true;
        }
        return false;
    }

private:
    friend ReadsEveryType<SndfileReader>;

    template <typename Sample> std::int64_t readAny(Sample* destination, std::int64_t frames) noexcept
    {
        if (file_ == nullptr || frames <= 0) {
            return 0;
        }
        if (seeking_ != Seeking::Sequential) {
            return readFrames(file_, destination, frames);
        }
        return readSequential(destination, frames);
    }

    // Reads and drops `frames` frames from the decoder.
    bool discard(std::int64_t frames) noexcept
    {
        while (frames > 0) {
            const sf_count_t got = sf_readf_short(file_, scratch_.data(), std::min(frames, kScratchFrames));
            if (got <= 0) {
                return false;
            }
            frames -= got;
        }
        return true;
    }

    std::int64_t cachedFrames() const noexcept { return static_cast<std::int64_t>(cache_.size() / channels_); }
    std::int64_t cacheEnd() const noexcept { return cacheStart_ + cachedFrames(); }

    // Decodes the next block into the scratch buffer and keeps it: the cache
    // is a window of what was decoded last, in one run from cacheStart_, so
    // the segment being repeated, and the stretch before it, always come
    // from memory whatever the recording's length.
    std::int64_t decodeBlock(std::int64_t frames) noexcept
    {
        const sf_count_t got = sf_readf_short(file_, scratch_.data(), std::min(frames, kScratchFrames));
        if (got <= 0) {
            return 0;
        }
        if (cache_.empty() && decoderAt_ >= cacheFrom_) {
            cacheStart_ = decoderAt_;
        }
        if (decoderAt_ == cacheEnd() && got <= cacheFrames_) {
            try {
                if (cachedFrames() + got > cacheFrames_) {
                    // Full: the oldest quarter goes, at least a block.
                    const std::int64_t drop = std::min(cachedFrames(), std::max<std::int64_t>(got, cacheFrames_ / 4));
                    cache_.erase(cache_.begin(),
                                 cache_.begin() +
                                     static_cast<std::ptrdiff_t>(static_cast<std::size_t>(drop) * channels_));
                    cacheStart_ += drop;
                }
                cache_.insert(cache_.end(), scratch_.begin(),
                              scratch_.begin() +
                                  static_cast<std::ptrdiff_t>(static_cast<std::size_t>(got) * channels_));
            } catch (...) {
                cacheFrames_ = cachedFrames(); // no memory for more: keep what there is
            }
        }
        decoderAt_ += got;
        return got;
    }

    // Brings the decoder to `frame`, from the start again if it is past it.
    bool moveDecoderTo(std::int64_t frame) noexcept
    {
        if (decoderAt_ > frame) {
            sf_close(file_);
            SF_INFO header{};
            file_ = openFromStart(fd_.get(), header);
            decoderAt_ = 0;
            // The window starts again a little before the frame, so seeks
            // back a short way stay in memory.
            cache_.clear();
            cacheFrom_ = std::max<std::int64_t>(frame - cacheFrames_ / 8, 0);
            if (file_ == nullptr) {
                return false;
            }
        }
        while (decoderAt_ < frame) {
            if (decodeBlock(frame - decoderAt_) == 0) {
                return false;
            }
        }
        return true;
    }

    template <typename Sample> std::int64_t readSequential(Sample* destination, std::int64_t frames) noexcept
    {
        std::int64_t done = 0;
        while (done < frames) {
            const std::int16_t* source = nullptr;
            std::int64_t count = 0;
            if (position_ >= cacheStart_ && position_ < cacheEnd()) {
                count = std::min(frames - done, cacheEnd() - position_);
                source = cache_.data() + static_cast<std::size_t>(position_ - cacheStart_) * channels_;
            } else {
                if (!moveDecoderTo(position_)) {
                    break;
                }
                count = decodeBlock(frames - done);
                source = scratch_.data();
            }
            if (count == 0) {
                break;
            }
            std::transform(source, source + static_cast<std::size_t>(count) * channels_,
                           destination + static_cast<std::size_t>(done) * channels_, fromInt16<Sample>);
            position_ += count;
            done += count;
        }
        return done;
    }

    UniqueFd fd_;
    SNDFILE* file_;
    const std::int64_t frames_;
    const std::size_t channels_;
    const Seeking seeking_;
    const std::int64_t prerollFrames_;
    std::vector<std::int16_t> scratch_;

    // Sequential reading.
    std::vector<std::int16_t> cache_; // frames as decoded, interleaved, from cacheStart_
    std::int64_t cacheFrames_; // the most it keeps
    std::int64_t cacheStart_ = 0;
    std::int64_t cacheFrom_ = 0; // where the window starts once the decoder gets there
    std::int64_t decoderAt_ = 0; // frames the open handle has decoded
    std::int64_t position_ = 0; // the frame the next read returns
};

} // namespace

SampleFormat sndfileSampleFormat(const SF_INFO& header)
{
    return seekingOf(header) == Seeking::Sequential ? SampleFormat::Int16 : sampleFormatOf(header.format);
}

std::unique_ptr<RecordingReader> makeSndfileReader(UniqueFd fd, SNDFILE* file, const SF_INFO& header,
                                                   std::size_t cacheBytes)
{
    return std::make_unique<SndfileReader>(std::move(fd), file, header, seekingOf(header), cacheBytes);
}

} // namespace hollisk::audio
