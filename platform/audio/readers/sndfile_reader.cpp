#include "platform/audio/readers/sndfile_reader.h"

#include "platform/audio/readers/frame_time.h"
#include "platform/audio/readers/reader_refusal.h"
#include "platform/audio/readers/recording_bounds.h"
#include "platform/audio/readers/sample_conversion.h"
#include "platform/audio/readers/sndfile_cut_short.h"
#include "platform/audio/readers/sndfile_open.h"

#include <fcntl.h>

#include <algorithm>
#include <new>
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
                           destination + static_cast<std::size_t>(done) * channels_,
                           convertSample<Sample, std::int16_t>);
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

// Why libsndfile refused the file, in the user's terms. Its public codes name
// the common causes; the rest are internal codes, told apart by their text.
std::string libraryRefusal(int code)
{
    const std::string detail = sf_error_number(code);
    const auto because = [&detail](const char* reason) { return reasonWithDetail(reason, "libsndfile", detail); };
    const auto contains = [&detail](const char* part) { return detail.find(part) != std::string::npos; };
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return because("it is not a recording in any format this program reads");
    case SF_ERR_SYSTEM:
        return because("it could not be read");
    case SF_ERR_MALFORMED_FILE:
        return because("its header is damaged");
    case SF_ERR_UNSUPPORTED_ENCODING:
        return because("it uses an encoding this program cannot decode");
    default:
        break;
    }
    if (contains("malloc")) {
        return because("there is not enough memory to open it");
    }
    if (contains("unimplemented") || contains("not supported") || contains("unsupported")) {
        return because("it uses an encoding this program cannot decode");
    }
    return because("its header is damaged or incomplete");
}

SampleFormat sndfileSampleFormat(const SF_INFO& header)
{
    return seekingOf(header) == Seeking::Sequential ? SampleFormat::Int16 : sampleFormatOf(header.format);
}

// Where the header's length is more than the file holds: FLAC always
// (libsndfile would hand out silence for the rest), an MP3 only where its
// Xing frame shows bytes missing, as its seeks decode their way from the
// start, so the search costs about a decode of the file (0.3 s for an
// hour), where FLAC's costs a few milliseconds. Reopens `file` after the
// search, whose handles share the descriptor; returns the frames that read,
// or the header's where nothing is missing.
std::int64_t framesThatRead(int fd, SNDFILE*& file, SF_INFO& header)
{
    const int container = header.format & SF_FORMAT_TYPEMASK;
    const auto mpegBytes = container == SF_FORMAT_MPEG ? mpegBytesHeldAndClaimed(fd) : std::nullopt;
    if (container != SF_FORMAT_FLAC && !(mpegBytes && mpegBytes->first < mpegBytes->second)) {
        return header.frames;
    }
    sf_close(file);
    file = nullptr;
    const std::int64_t claimed = header.frames;
    const std::int64_t readable = mpegBytes ? mpegFramesHeld(fd, claimed, *mpegBytes) : readableFrames(fd, claimed);
    if (readable == 0) {
        throw ReaderRefusal("it is cut short, and none of its sound can be read");
    }
    file = openFromStart(fd, header);
    if (file == nullptr) {
        throw ReaderRefusal(libraryRefusal(sf_error(nullptr)));
    }
    return readable;
}

} // namespace

ReaderAnswer openWithSndfile(const OfferedFile& offered)
{
    const int fd = offered.fd.get();
    SF_INFO header{};
    SNDFILE* file = openFromStart(fd, header);
    if (file == nullptr) {
        const int refused = sf_error(nullptr);
        if (refused == SF_ERR_UNRECOGNISED_FORMAT || refused == SF_ERR_UNSUPPORTED_ENCODING) {
            return ReaderAnswer{nullptr, {}, libraryRefusal(refused)}; // another reader may know it
        }
        if (refused == SF_ERR_MALFORMED_FILE && oggCutShort(fd)) {
            throw ReaderRefusal(reasonWithDetail("it is cut short", "libsndfile", sf_error_number(refused)));
        }
        throw ReaderRefusal(libraryRefusal(refused));
    }
    // Closes the handle on every refusal below.
    const auto refuse = [&file](const std::string& reason) {
        if (file != nullptr) {
            sf_close(file);
        }
        return ReaderRefusal(reason);
    };

    if (header.channels <= 0 || header.samplerate <= 0 || header.frames < 0) {
        throw refuse("its header is damaged");
    }
    if (header.frames == SF_COUNT_MAX) {
        // What libsndfile says of an Ogg stream whose last page is missing.
        throw refuse(oggCutShort(fd) ? "it is cut short, so its length cannot be found"
                                     : "its length cannot be found; the file may have been cut short");
    }
    RecordingInfo info;
    const std::int64_t claimed = header.frames;
    const std::int64_t readable = framesThatRead(fd, file, header);
    if (readable < claimed) {
        info.notice = cutShortNotice(readable, claimed, header.samplerate, "its header");
        header.frames = readable;
    }
    if (const std::string problem = outOfBounds(header.samplerate, header.channels, header.frames); !problem.empty()) {
        throw refuse(problem);
    }
    info.frames = header.frames;
    info.sampleRate = header.samplerate;
    info.channels = header.channels;
    info.sampleFormat = sndfileSampleFormat(header);
    try {
        return ReaderAnswer{std::make_unique<SndfileReader>(std::move(offered.fd), file, header, seekingOf(header),
                                                            offered.decodedCacheBytes),
                            std::move(info),
                            {}};
    } catch (const std::bad_alloc&) {
        sf_close(file);
        throw;
    }
}

} // namespace hollisk::audio
