#include "platform/audio/readers/ffmpeg_reader.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/readers/dss_stream.h"
#include "platform/audio/readers/mp4_audio_track.h"
#include "platform/audio/readers/packet_source.h"
#include "platform/audio/recording_bounds.h"
#include "platform/audio/wave_audio_device.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace hollisk::audio {
namespace {

using Clock = std::chrono::steady_clock;

// What probing and opening may take at most, whatever the file.
constexpr int kProbeBytes = 1 << 20;
constexpr std::int64_t kAnalyzeMicroseconds = 1'000'000;
constexpr auto kOpenTimeLimit = std::chrono::seconds(2);
constexpr auto kScanTimeLimit = std::chrono::seconds(30);
constexpr std::size_t kLargestAllocation = std::size_t{64} << 20;
constexpr int kInputBufferBytes = 64 << 10;
// Packets a decoder may take before its first frame.
constexpr int kSettlePackets = 64;

// How far before the frame a seek starts decoding, so that the decoder has
// settled on exactly the samples of a whole decode when it reaches the frame
// (AAC overlaps one block, Opus needs 80 ms, GSM's filters longer; see the
// README's table).
constexpr std::int64_t kPrerollMs = 2000;
// A seek this close ahead of the decoder decodes forward instead.
constexpr std::int64_t kForwardDecodeMs = 4000;
// Some decoders never settle after a seek on exactly the samples of a whole
// decode: AAC and AC-3 draw random numbers (noise bands, dither) from a
// generator they never reset, so does G.723.1 (DSS's long play) for the
// frames it conceals, and AMR's state after a start elsewhere stays a
// little off (measured: 17 of 300 seeks after a 2 s pre-roll). Such a
// stream is decoded in chunks of this length, each by a fresh decoder from
// the same point a little before it, whether played through or seeked to,
// so that every play of a frame gives the same samples.
constexpr std::int64_t kChunkMs = 2000;
constexpr std::int64_t kChunkPrerollMs = 200;

bool decodesInChunks(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
    case AV_CODEC_ID_G723_1:
        return true;
    default:
        return false;
    }
}

// Codecs whose every packet decodes to as many frames as the first.
bool hasFixedFrames(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
    case AV_CODEC_ID_GSM:
    case AV_CODEC_ID_GSM_MS:
    case AV_CODEC_ID_MP3:
        return true;
    default:
        return false;
    }
}

bool isWma(AVCodecID codec) { return codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2; }

// Where a reader counts its frames, a landmark every this often.
constexpr std::int64_t kLandmarkSpacingMs = 1000;
// Packets between where a landmark seeks and the packet it recognises, so
// that the decoder has one whole packet of state before it.
constexpr std::size_t kLandmarkLeadPackets = 4;

// Seeks and restarts a read may make before it hands out a frame: a play
// needs one or two (a seek, and a restart where the seek lands past the
// frame), a chunk's start one more.
constexpr std::uint64_t kRepositionsWithoutProgress = 8;

// The demuxers this program hands files to; each is one FFmpeg names.
constexpr std::array<std::string_view, 11> kContainers{
    "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "asf", "amr", "amrnb", "amrwb", "dss", "ac3", "eac3", "aac", "wav",
};

std::string withoutTrailingDot(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

std::string ffmpegReason(int error)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

AudioError cannotPlay(const std::string& name, const std::string& reason, int error = 0)
{
    std::string text = name + " cannot be played: " + reason;
    if (error != 0) {
        text += " (FFmpeg: " + withoutTrailingDot(ffmpegReason(error)) + ")";
    }
    return AudioError(text + ".");
}

// The file as FFmpeg reads it: the descriptor opened once, never its path,
// and a deadline while the file is probed.
struct Input {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t offset = 0;
    bool timed = false;
    Clock::time_point deadline;
};

int readInput(void* opaque, std::uint8_t* buffer, int size)
{
    auto* input = static_cast<Input*>(opaque);
    const ssize_t got = ::pread(input->fd, buffer, static_cast<std::size_t>(size), input->offset);
    if (got < 0) {
        return AVERROR(errno);
    }
    if (got == 0) {
        return AVERROR_EOF;
    }
    input->offset += got;
    return static_cast<int>(got);
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence)
{
    auto* input = static_cast<Input*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return input->size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += input->offset;
        break;
    case SEEK_END:
        offset += input->size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) {
        return AVERROR(EINVAL);
    }
    input->offset = offset;
    return offset;
}

int interrupted(void* opaque)
{
    const auto* input = static_cast<const Input*>(opaque);
    return input->timed && Clock::now() > input->deadline ? 1 : 0;
}

// No demuxer opens another file or address on a recording's behalf (a
// playlist, a reference movie).
int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

bool isKnownContainer(const AVInputFormat* format)
{
    return format != nullptr &&
        std::find(kContainers.begin(), kContainers.end(), std::string_view(format->name)) != kContainers.end();
}

// Streams with no header of their own: their rate and channels are read
// from their first frames.
bool isBareStream(const AVInputFormat* format)
{
    const std::string_view name(format->name);
    return name == "aac" || name == "ac3" || name == "eac3" || name == "amr" || name == "amrnb" || name == "amrwb" ||
        name == "dss";
}

bool isMp4Family(const AVInputFormat* format) { return std::string_view(format->name) == kContainers[0]; }

// True where the top-level boxes of an MP4 file hold no `moov`: the app
// that recorded it stopped before writing the index.
bool mp4IndexMissing(int fd, std::int64_t size)
{
    std::int64_t at = 0;
    while (at + 8 <= size) {
        std::array<std::uint8_t, 16> box{};
        if (::pread(fd, box.data(), box.size(), at) < 8) {
            return true;
        }
        if (std::memcmp(box.data() + 4, "moov", 4) == 0) {
            return false;
        }
        std::int64_t length = AV_RB32(box.data());
        if (length == 1) {
            length = static_cast<std::int64_t>(AV_RB64(box.data() + 8) & 0x7fffffffffffffff);
        } else if (length == 0) {
            return true; // the last box runs to the end
        }
        if (length < 8 || length > size - at) {
            return true; // a damaged box, or one that runs past the end
        }
        at += length;
    }
    return true;
}

// An ADTS frame shorter than its header says: the end of a file cut short.
bool adtsFrameCutShort(const AVPacket& packet)
{
    if (packet.size < 7 || packet.data[0] != 0xff || (packet.data[1] & 0xf6) != 0xf0) {
        return false;
    }
    const int length = ((packet.data[3] & 0x03) << 11) | (packet.data[4] << 3) | (packet.data[5] >> 5);
    return packet.size < length;
}

// Frames in one Opus packet, from its table of contents byte.
std::int64_t opusPacketFrames(const AVPacket& packet, int sampleRate)
{
    if (packet.size < 1) {
        return -1;
    }
    const int toc = packet.data[0];
    const int config = toc >> 3;
    std::int64_t per400 = 0; // frame length in 1/400 s
    if (config < 12) {
        per400 = std::array<std::int64_t, 4>{4, 8, 16, 24}[static_cast<std::size_t>(config & 3)];
    } else if (config < 16) {
        per400 = (config & 1) != 0 ? 8 : 4;
    } else {
        per400 = std::array<std::int64_t, 4>{1, 2, 4, 8}[static_cast<std::size_t>(config & 3)];
    }
    std::int64_t count = 1;
    switch (toc & 3) {
    case 0:
        count = 1;
        break;
    case 1:
    case 2:
        count = 2;
        break;
    default:
        if (packet.size < 2) {
            return -1;
        }
        count = packet.data[1] & 0x3f;
        break;
    }
    return per400 * count * sampleRate / 400;
}

// What a reader keeps of a decoded block: interleaved samples of one type.
template <typename Sample> Sample fromFloat(float value) noexcept;
template <> float fromFloat(float value) noexcept { return value; }
template <> std::int16_t fromFloat(float value) noexcept
{
    return static_cast<std::int16_t>(std::lrint(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
}
template <> std::int32_t fromFloat(float value) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp(static_cast<double>(value) * 2147483648.0, -2147483648.0, 2147483647.0));
}

template <typename Sample> Sample fromInt32(std::int32_t value) noexcept;
template <> std::int32_t fromInt32(std::int32_t value) noexcept { return value; }
template <> std::int16_t fromInt32(std::int32_t value) noexcept { return static_cast<std::int16_t>(value >> 16); }
template <> float fromInt32(std::int32_t value) noexcept { return static_cast<float>(value) / 2147483648.0f; }

template <typename Sample> Sample fromInt16(std::int16_t value) noexcept;
template <> std::int16_t fromInt16(std::int16_t value) noexcept { return value; }
template <> std::int32_t fromInt16(std::int16_t value) noexcept { return static_cast<std::int32_t>(value) * 65536; }
template <> float fromInt16(std::int16_t value) noexcept { return static_cast<float>(value) / 32768.0f; }

SampleFormat outputFormatOf(AVSampleFormat format)
{
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
        return SampleFormat::Int16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
        return SampleFormat::Int32;
    default:
        return SampleFormat::Float32;
    }
}

// One sample of a decoded frame as the type the reader keeps.
template <typename Kept> Kept sampleAt(const AVFrame& frame, int channel, int index) noexcept
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    const std::uint8_t* plane = frame.extended_data[planar ? channel : 0];
    const auto at = static_cast<std::size_t>(planar ? index : index * channels + channel);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        return fromInt16<Kept>(static_cast<std::int16_t>((plane[at] - 128) * 256));
    case AV_SAMPLE_FMT_S16:
        return fromInt16<Kept>(reinterpret_cast<const std::int16_t*>(plane)[at]);
    case AV_SAMPLE_FMT_S32:
        return fromInt32<Kept>(reinterpret_cast<const std::int32_t*>(plane)[at]);
    case AV_SAMPLE_FMT_S64:
        return fromInt32<Kept>(static_cast<std::int32_t>(reinterpret_cast<const std::int64_t*>(plane)[at] >> 32));
    case AV_SAMPLE_FMT_FLT:
        return fromFloat<Kept>(reinterpret_cast<const float*>(plane)[at]);
    case AV_SAMPLE_FMT_DBL:
        return fromFloat<Kept>(static_cast<float>(reinterpret_cast<const double*>(plane)[at]));
    default:
        return Kept{};
    }
}

// Where a reader that counts its frames can seek to and know where it is: a
// seek to `seekPts` is followed by the packet of `pts`, whose first frame is
// `frame` (counted from the first decoded frame, priming included).
struct Landmark {
    std::int64_t seekPts;
    std::int64_t pts;
    std::int64_t frame;
};

struct FormatCloser {
    void operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
};
struct CodecCloser {
    void operator()(AVCodecContext* codec) const noexcept { avcodec_free_context(&codec); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const noexcept
    {
        if (io != nullptr) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct VorbisParserCloser {
    void operator()(AVVorbisParseContext* parser) const noexcept { av_vorbis_parse_free(&parser); }
};

// The refusal of a file a demuxer could not open, in the user's words.
AudioError refusal(const std::string& name, int error, const Input& input)
{
    if (interrupted(const_cast<Input*>(&input)) != 0) {
        return cannotPlay(name, "it took too long to open", error);
    }
    if (error == AVERROR(ENOMEM)) {
        return cannotPlay(name, "there is not enough memory to open it", error);
    }
    if (error == AVERROR_EOF) {
        return cannotPlay(name, "it is cut short before its first sound", error);
    }
    return cannotPlay(name, "its header is damaged or incomplete", error);
}

// The audio stream's packets through one of FFmpeg's demuxers.
class DemuxerSource final : public PacketSource {
public:
    // Opens the container FFmpeg found and picks its default audio stream;
    // throws where neither can be done. Every other stream's packets, video
    // first of all, are dropped by the demuxer unread.
    static std::unique_ptr<DemuxerSource> open(const std::string& name, const AVInputFormat* container, AVIOContext& io,
                                               Input& input)
    {
        AVFormatContext* format = avformat_alloc_context();
        if (format == nullptr) {
            throw std::bad_alloc();
        }
        format->pb = &io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->probesize = kProbeBytes;
        format->max_analyze_duration = kAnalyzeMicroseconds;
        format->interrupt_callback = AVIOInterruptCB{interrupted, &input};
        format->io_open = refuseOtherFiles;
        const int opened = avformat_open_input(&format, "", container, nullptr);
        if (opened < 0) { // the context is freed
            if (isMp4Family(container) && mp4IndexMissing(input.fd, input.size)) {
                throw cannotPlay(name, "the recording was not finished: its index is missing", opened);
            }
            throw refusal(name, opened, input);
        }
        auto source = std::unique_ptr<DemuxerSource>(new DemuxerSource(format, input.size));
        // Containers with a header say what their streams hold; probing
        // them would decode video. Bare streams need a look at their frames.
        if (isBareStream(container)) {
            const int found = avformat_find_stream_info(format, nullptr);
            if (found < 0) {
                throw refusal(name, found, input);
            }
        }
        const AVCodec* decoder = nullptr;
        source->stream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (source->stream_ == AVERROR_STREAM_NOT_FOUND) {
            throw cannotPlay(name, "it has no sound, only pictures or other data");
        }
        if (source->stream_ < 0 || decoder == nullptr) {
            throw cannotPlay(name, "it uses an encoding this program cannot decode",
                             source->stream_ < 0 ? source->stream_ : 0);
        }
        for (unsigned index = 0; index < format->nb_streams; ++index) {
            if (static_cast<int>(index) != source->stream_) {
                format->streams[index]->discard = AVDISCARD_ALL;
            }
        }
        return source;
    }

    const AVCodecParameters& parameters() const noexcept override { return *stream()->codecpar; }
    AVRational timeBase() const noexcept override { return stream()->time_base; }

    int read(AVPacket& packet) noexcept override
    {
        for (;;) {
            const int result = av_read_frame(format_.get(), &packet);
            if (result < 0 || packet.stream_index == stream_) {
                return result;
            }
            av_packet_unref(&packet);
        }
    }

    bool seekBefore(std::int64_t pts) noexcept override
    {
        return av_seek_frame(format_.get(), stream_, pts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    bool rewind(std::int64_t firstPts) noexcept override
    {
        return avformat_seek_file(format_.get(), stream_, INT64_MIN, firstPts, firstPts, 0) >= 0 ||
            av_seek_frame(format_.get(), stream_, firstPts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    // MP4's index gives the length; the other containers are scanned.
    std::optional<IndexedLength> indexedLength() const noexcept override
    {
        if (!isMp4Family(format_->iformat) || stream()->duration <= 0) {
            return std::nullopt;
        }
        return IndexedLength{stream()->duration, wholeEnd()};
    }

private:
    DemuxerSource(AVFormatContext* format, std::int64_t fileSize) : format_(format), fileSize_(fileSize) { }

    AVStream* stream() const noexcept { return format_->streams[stream_]; }

    std::optional<std::int64_t> wholeEnd() const noexcept
    {
        AVStream* audio = stream();
        const int count = avformat_index_get_entries_count(audio);
        for (int index = count - 1; index >= 0; --index) {
            const AVIndexEntry* entry = avformat_index_get_entry(audio, index);
            if (entry == nullptr || entry->pos + entry->size > fileSize_) {
                continue;
            }
            if (index + 1 < count) {
                return avformat_index_get_entry(audio, index + 1)->timestamp;
            }
            // The last packet: as long as the one before it, at most.
            const AVIndexEntry* before = index > 0 ? avformat_index_get_entry(audio, index - 1) : nullptr;
            const std::int64_t length = before != nullptr ? entry->timestamp - before->timestamp : 0;
            return length > 0 ? entry->timestamp + length : INT64_MAX;
        }
        return std::nullopt;
    }

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::int64_t fileSize_;
    int stream_ = -1;
};

// The recording's audio stream through libavformat and libavcodec.
//
// Frames are numbered by decoded frame, priming included ("decoded" below);
// the recording's frame 0 is decoded frame `skip_`. Where the stream's time
// base counts every sample (MP4, ADTS, AMR, WAV) a packet's timestamp says
// where its frames are. Elsewhere (Matroska and ASF count milliseconds)
// the reader counts the frames it decodes and seeks by landmarks: from the
// packet scan at opening where each packet's frame count can be read
// without decoding (Opus, Vorbis, fixed-size frames), else as it decodes.
class FfmpegReader final : public ReadsEveryType<FfmpegReader> {
public:
    FfmpegReader(UniqueFd fd, Mp4Reading mp4Reading) : fd_(std::move(fd)), mp4Reading_(mp4Reading) { }

    // Opens the stream and fills `info`; returns false where no container
    // FFmpeg reads here is found.
    bool open(const std::string& name, WaveFileInfo& info)
    {
        struct stat facts { };
        if (::fstat(fd_.get(), &facts) != 0) {
            throw AudioError("The recording " + name + " cannot be read: " + ffmpegReason(AVERROR(errno)) + ".");
        }
        input_.fd = fd_.get();
        input_.size = facts.st_size;
        input_.timed = true;
        input_.deadline = Clock::now() + kOpenTimeLimit;

        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kInputBufferBytes));
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        io_.reset(avio_alloc_context(buffer, kInputBufferBytes, 0, &input_, readInput, nullptr, seekInput));
        if (!io_) {
            av_free(buffer);
            throw std::bad_alloc();
        }

        const AVInputFormat* container = nullptr;
        if (av_probe_input_buffer2(io_.get(), &container, "", nullptr, 0, kProbeBytes) < 0 ||
            !isKnownContainer(container)) {
            return false;
        }
        if (isMp4Family(container) && mp4Reading_ == Mp4Reading::OwnIndex) {
            source_ = openMp4AudioTrack(fd_.get(), input_.size, input_.deadline);
        } else if (std::string_view(container->name) == "dss") {
            source_ = openDssStream(fd_.get(), input_.size, input_.deadline);
        }
        if (!source_) {
            source_ = DemuxerSource::open(name, container, *io_, input_);
        }
        findDecoder(name);
        openDecoder(name);
        settle(name);
        // The scan reads the whole file: bounded by its size, and by a
        // deadline only a file far longer than any recording reaches.
        input_.deadline = Clock::now() + kScanTimeLimit;
        measure(name);
        const std::string problem = outOfBounds(rate_, channels_, frames_);
        if (!problem.empty()) {
            throw cannotPlay(name, problem);
        }
        input_.timed = false;
        if (!restart()) {
            throw cannotPlay(name, "it could not be read from its start");
        }

        info.frames = frames_;
        info.sampleRate = rate_;
        info.channels = channels_;
        info.sampleFormat = keptFormat_;
        return true;
    }

    bool seek(std::int64_t frame) noexcept override
    {
        if (frame < 0 || frame > frames_) {
            return false;
        }
        position_ = frame;
        const std::int64_t target = frame + skip_;
        if (chunkOf(target) == runChunk_) {
            if (target >= keptBegin() && target <= keptEnd()) {
                return true; // what is kept covers it
            }
            if (decoderKnown_ && target >= nextFrame_ && target - nextFrame_ <= forwardFrames_) {
                return true; // decoded forward on the next read
            }
        }
        return seekDecoder(target);
    }

private:
    void findDecoder(const std::string& name)
    {
        decoder_ = avcodec_find_decoder(source_->parameters().codec_id);
        if (decoder_ == nullptr) {
            throw cannotPlay(name, "it uses an encoding this program cannot decode");
        }
        const AVCodecParameters& parameters = source_->parameters();
        const int channels = parameters.ch_layout.nb_channels;
        if (channels <= 0 || parameters.sample_rate <= 0) {
            throw cannotPlay(name, "its header is damaged");
        }
        const std::string problem = outOfBounds(parameters.sample_rate, channels, 0);
        if (!problem.empty()) {
            throw cannotPlay(name, problem);
        }
    }

    void openDecoder(const std::string& name)
    {
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) {
            throw std::bad_alloc();
        }
        const int result = freshDecoder();
        if (result == AVERROR(ENOMEM)) {
            throw std::bad_alloc();
        }
        if (result < 0) {
            throw cannotPlay(name, "it uses an encoding this program cannot decode", result);
        }
        if (decoder_->id == AV_CODEC_ID_VORBIS) {
            vorbisParser_.reset(av_vorbis_parse_init(codec_->extradata, codec_->extradata_size));
        }
    }

    // A decoder as it is before its first packet. Flushing one is not the
    // same: AAC's noise generator, for one, goes on where it was, so a
    // decode from the start after a flush differs from a whole decode.
    int freshDecoder() noexcept
    {
        codec_.reset(avcodec_alloc_context3(decoder_));
        if (!codec_) {
            return AVERROR(ENOMEM);
        }
        const int result = avcodec_parameters_to_context(codec_.get(), &source_->parameters());
        if (result < 0) {
            return result;
        }
        codec_->pkt_timebase = source_->timeBase();
        codec_->thread_count = 1;
        // Priming and padding are ours to drop: a decoder skips them only
        // after a seek to the very start, which this reader cannot rely on.
        codec_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        return avcodec_open2(codec_.get(), decoder_, nullptr);
    }

    // Decodes the first frame: what it holds is what every frame holds (an
    // AAC header may name half the rate its frames have), then goes back.
    void settle(const std::string& name)
    {
        int packets = 0;
        int result = 0;
        for (;;) {
            result = avcodec_receive_frame(codec_.get(), frame_.get());
            if (result == 0 || (result != AVERROR(EAGAIN)) || packets > kSettlePackets) {
                break;
            }
            result = source_->read(*packet_);
            if (result < 0) {
                break;
            }
            if (packets++ == 0) {
                firstPts_ = packet_->pts == AV_NOPTS_VALUE ? 0 : packet_->pts;
            }
            avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
        if (result != 0) {
            if (timedOut()) {
                throw cannotPlay(name, "it took too long to open", result);
            }
            throw cannotPlay(name, "none of its sound could be decoded", result == AVERROR(EAGAIN) ? 0 : result);
        }
        rate_ = frame_->sample_rate;
        firstFrameSamples_ = frame_->nb_samples;
        // The priming to drop, as the decoder says it (from the container,
        // or its own delay, as WMA's).
        if (const AVFrameSideData* side = av_frame_get_side_data(frame_.get(), AV_FRAME_DATA_SKIP_SAMPLES)) {
            if (side->size >= 4) {
                decoderSkip_ = AV_RL32(side->data);
            }
        }
        channels_ = frame_->ch_layout.nb_channels;
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        av_frame_unref(frame_.get());
        const std::string problem = outOfBounds(rate_, channels_, 0);
        if (channels_ <= 0 || rate_ <= 0) {
            throw cannotPlay(name, "its header is damaged");
        }
        if (!problem.empty()) {
            throw cannotPlay(name, problem);
        }
        keptFormat_ = outputFormatOf(format);
        const AVRational base = source_->timeBase();
        timed_ = base.num > 0 && base.den % (static_cast<std::int64_t>(base.num) * rate_) == 0;
        prerollFrames_ = msToFrames(kPrerollMs, rate_);
        if (decodesInChunks(decoder_->id)) {
            chunkFrames_ = msToFrames(kChunkMs, rate_);
            prerollFrames_ = msToFrames(kChunkPrerollMs, rate_);
        }
        forwardFrames_ = msToFrames(kForwardDecodeMs, rate_);
        landmarkSpacing_ = msToFrames(kLandmarkSpacingMs, rate_);
        if (!rewind()) {
            throw cannotPlay(name, "it could not be read from its start");
        }
    }

    // The length, the priming to skip and, where the reader counts, the
    // landmarks: read from the index where it is exact, else from one scan
    // of the packets that decodes nothing.
    void measure(const std::string& name)
    {
        AVPacket& packet = *packet_;
        const std::optional<PacketSource::IndexedLength> indexed = source_->indexedLength();

        std::int64_t counted = 0; // decoded frames before the current packet
        bool exact = true; // every packet's frames known without decoding
        std::int64_t lastEnd = 0;
        std::int64_t padding = 0;
        std::vector<std::int64_t> recentPts;
        std::int64_t packets = 0;
        bool first = true;
        int result = 0;
        while ((result = source_->read(packet)) >= 0) {
            if (first) {
                firstPts_ = packet.pts == AV_NOPTS_VALUE ? 0 : packet.pts;
                skip_ = decoderSkip_ > 0 ? decoderSkip_ : packetSkip(packet, source_->parameters().initial_padding);
                first = false;
                if (indexed) {
                    av_packet_unref(&packet);
                    break;
                }
            }
            // A Vorbis decoder gives nothing for its first packet.
            const std::int64_t frames = vorbisParser_ && counted == 0 && recentPts.empty() ? 0 : packetFrames(packet);
            if (adtsFrameCutShort(packet)) {
                av_packet_unref(&packet);
                break; // the last frame of a file cut short decodes to nothing
            }
            if (!timed_ && packet.pts != AV_NOPTS_VALUE) {
                if (exact && frames >= 0 && recentPts.size() >= kLandmarkLeadPackets && packet.pts > recentPts.back() &&
                    (landmarks_.empty() || counted - landmarks_.back().frame >= landmarkSpacing_)) {
                    landmarks_.push_back({recentPts[recentPts.size() - kLandmarkLeadPackets], packet.pts, counted});
                }
                recentPts.push_back(packet.pts);
                if (recentPts.size() > kLandmarkLeadPackets) {
                    recentPts.erase(recentPts.begin());
                }
            }
            ++packets;
            exact = exact && frames >= 0;
            if (__builtin_add_overflow(counted, std::max<std::int64_t>(frames, 0), &counted)) {
                counted = INT64_MAX; // damaged durations: the length bound refuses it
            }
            std::int64_t end = 0;
            if (packet.pts != AV_NOPTS_VALUE &&
                !__builtin_add_overflow(framesAt(packet.pts), framesIn(packet.duration), &end)) {
                lastEnd = std::max(lastEnd, end);
            }
            padding = packetPadding(packet);
            av_packet_unref(&packet);
        }
        if (result != AVERROR_EOF && result < 0 && timedOut()) {
            throw cannotPlay(name, "it took too long to open", result);
        }
        if (first) {
            throw cannotPlay(name, "it holds no sound: its audio stream is empty");
        }
        if (indexed) {
            // The header's length, but no more than the packets the file
            // holds: a claim of days, or a file cut short after its index.
            std::int64_t end = 0;
            if (indexed->wholeEnd) {
                end = *indexed->wholeEnd == INT64_MAX ? INT64_MAX : framesAt(*indexed->wholeEnd);
            }
            frames_ = std::min(framesIn(indexed->duration), end - skip_);
        } else if (!timed_ && !exact && isWma(decoder_->id)) {
            // ASF counts milliseconds. FFmpeg's WMA decoder gives one
            // frame of a fixed size for each packet and one more when it is
            // drained at the end; its delay is the priming.
            frames_ = (packets + 1) * firstFrameSamples_ - skip_ - padding;
        } else {
            frames_ = (timed_ || !exact ? lastEnd : counted) - skip_ - padding;
        }
        countedExactly_ = exact;
        if (frames_ <= 0) {
            throw cannotPlay(name, "it holds no sound: its audio stream is empty");
        }
    }

    bool timedOut() const noexcept { return interrupted(const_cast<Input*>(&input_)) != 0; }

    static std::int64_t packetSkip(const AVPacket& packet, int initialPadding)
    {
        std::size_t size = 0;
        const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        if (side != nullptr && size >= 4) {
            return AV_RL32(side);
        }
        return std::max(initialPadding, 0);
    }

    static std::int64_t packetPadding(const AVPacket& packet)
    {
        std::size_t size = 0;
        const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        return side != nullptr && size >= 8 ? AV_RL32(side + 4) : 0;
    }

    // Frames the packet decodes to, where that is known without decoding it.
    std::int64_t packetFrames(const AVPacket& packet) const
    {
        if (decoder_->id == AV_CODEC_ID_OPUS) {
            return opusPacketFrames(packet, rate_);
        }
        if (vorbisParser_) {
            const int frames = av_vorbis_parse_frame(vorbisParser_.get(), packet.data, packet.size);
            return frames < 0 ? -1 : frames;
        }
        if (hasFixedFrames(decoder_->id) && firstFrameSamples_ > 0 && packet.size > 0) {
            return firstFrameSamples_;
        }
        const AVRational base = source_->timeBase();
        std::int64_t scaled = 0;
        if (packet.duration <= 0 || base.den <= 0 ||
            __builtin_mul_overflow(packet.duration, static_cast<std::int64_t>(base.num) * rate_, &scaled) ||
            scaled % base.den != 0) {
            return -1;
        }
        return scaled / base.den;
    }

    // Decoded frames from the first packet to a timestamp, and in a duration.
    std::int64_t framesAt(std::int64_t pts) const
    {
        std::int64_t offset = 0;
        if (__builtin_sub_overflow(pts, firstPts_, &offset)) { // a damaged timestamp
            offset = pts > firstPts_ ? INT64_MAX : INT64_MIN;
        }
        return framesIn(offset);
    }
    std::int64_t framesIn(std::int64_t duration) const
    {
        return av_rescale_q(duration, source_->timeBase(), AVRational{1, rate_});
    }

    bool rewind() noexcept { return source_->rewind(firstPts_) && freshDecoder() >= 0; }

    // After a seek, always a fresh decoder, never a flushed one: from its
    // initial state a decoder settles on the whole decode's samples, from
    // any other it need not (GSM's integer filters, started elsewhere, can
    // stay a bit off for good), and its random numbers start again.
    bool resetDecoder() noexcept { return freshDecoder() >= 0; }

    std::int64_t chunkOf(std::int64_t frame) const noexcept { return chunkFrames_ > 0 ? frame / chunkFrames_ : 0; }

    // The kept frames the decoder's run may hand out: in chunks, only those
    // of the chunk it serves.
    std::int64_t keptBegin() const noexcept
    {
        return chunkFrames_ > 0 ? std::max(keptFrame_, runChunk_ * chunkFrames_) : keptFrame_;
    }
    std::int64_t keptEnd() const noexcept
    {
        const std::int64_t end = keptFrame_ + keptFrames();
        return chunkFrames_ > 0 ? std::min(end, (runChunk_ + 1) * chunkFrames_) : end;
    }

    // Back to the first packet, with a decoder that knows where it is,
    // decoding its way to `chunk`.
    bool restart(std::int64_t chunk = 0) noexcept
    {
        ++repositions_;
        runChunk_ = chunk;
        if (!rewind()) {
            return false;
        }
        awaitedPts_ = AV_NOPTS_VALUE;
        recentCount_ = 0;
        decoderKnown_ = true;
        nextFrame_ = 0;
        draining_ = false;
        dropKept();
        return true;
    }

    // Puts the decoder a preroll before `target` (a decoded frame).
    bool seekDecoder(std::int64_t target) noexcept
    {
        ++repositions_;
        const std::int64_t chunk = chunkOf(target);
        const std::int64_t from = (chunkFrames_ > 0 ? chunk * chunkFrames_ : target) - prerollFrames_;
        if (from <= 0) {
            return restart(chunk);
        }
        dropKept();
        draining_ = false;
        recentCount_ = 0;
        runChunk_ = chunk;
        if (timed_) {
            const std::int64_t pts = firstPts_ + av_rescale_q(from, AVRational{1, rate_}, source_->timeBase());
            if (!source_->seekBefore(pts) || !resetDecoder()) {
                return restart(chunk);
            }
            decoderKnown_ = false; // the next frame's timestamp says where it is
            return true;
        }
        const auto after =
            std::upper_bound(landmarks_.begin(), landmarks_.end(), from,
                             [](std::int64_t frame, const Landmark& mark) { return frame < mark.frame; });
        if (after == landmarks_.begin()) {
            return restart(chunk);
        }
        const Landmark& mark = *(after - 1);
        if (chunkFrames_ == 0 && decoderKnown_ && nextFrame_ <= target && nextFrame_ >= mark.frame) {
            return true; // the decoder is already past the landmark: decode forward
        }
        if (!source_->seekBefore(mark.seekPts) || !resetDecoder()) {
            return restart(chunk);
        }
        decoderKnown_ = false;
        awaitedPts_ = mark.pts;
        awaitedFrame_ = mark.frame;
        return true;
    }

    std::int64_t keptFrames() const noexcept
    {
        return static_cast<std::int64_t>(keptSamples() / static_cast<std::size_t>(channels_));
    }
    std::size_t keptSamples() const noexcept
    {
        switch (keptFormat_) {
        case SampleFormat::Int16:
            return kept16_.size();
        case SampleFormat::Int32:
            return kept32_.size();
        case SampleFormat::Float32:
            return keptFloat_.size();
        }
        return 0;
    }

    void dropKept() noexcept
    {
        kept16_.clear();
        kept32_.clear();
        keptFloat_.clear();
        keptFrame_ = -1;
    }

    // Decodes the next frame into the kept samples; false at the end or on
    // an error. Frames whose place is not known yet are dropped.
    bool decodeNext() noexcept
    {
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == 0) {
                const bool placed = place(*frame_);
                av_frame_unref(frame_.get());
                if (placed) {
                    return true;
                }
                continue;
            }
            if (received != AVERROR(EAGAIN) || draining_) {
                return false;
            }
            const int got = source_->read(*packet_);
            if (got < 0) {
                draining_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                continue;
            }
            // A damaged packet is dropped, as a whole decode drops it.
            avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }

    // Finds where a decoded frame belongs and keeps its samples.
    bool place(const AVFrame& frame) noexcept
    {
        std::int64_t frames = frame.nb_samples;
        if (frames <= 0 || frame.ch_layout.nb_channels != channels_ || frame.sample_rate != rate_) {
            return false;
        }
        std::int64_t at = 0;
        const std::int64_t pts = frame.best_effort_timestamp;
        if (timed_) {
            if (pts == AV_NOPTS_VALUE && !decoderKnown_) {
                return false;
            }
            at = pts == AV_NOPTS_VALUE ? nextFrame_ : framesAt(pts);
        } else if (decoderKnown_) {
            at = nextFrame_;
            noteLandmark(pts, at);
        } else if (pts == awaitedPts_) {
            at = awaitedFrame_;
        } else {
            if (pts != AV_NOPTS_VALUE && awaitedPts_ != AV_NOPTS_VALUE && pts > awaitedPts_) {
                // Passed the landmark without meeting it: start again.
                restart(runChunk_);
            }
            return false;
        }
        decoderKnown_ = true;
        nextFrame_ = at + frames;
        recentPts_[recentCount_++ % recentPts_.size()] = pts;

        std::size_t size = 0;
        if (const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_SKIP_SAMPLES)) {
            size = side->size;
            if (size >= 8) {
                frames -= std::min<std::int64_t>(AV_RL32(side->data + 4), frames); // the end's padding
            }
        }
        keep(frame, at, frames);
        return true;
    }

    // Landmarks while decoding, where the scan could not set them.
    void noteLandmark(std::int64_t pts, std::int64_t at) noexcept
    {
        if (countedExactly_ || pts == AV_NOPTS_VALUE || recentCount_ < kLandmarkLeadPackets) {
            return;
        }
        const std::int64_t previous = recentPts_[(recentCount_ - 1) % recentPts_.size()];
        if (pts <= previous || (!landmarks_.empty() && at - landmarks_.back().frame < landmarkSpacing_)) {
            return;
        }
        if (!landmarks_.empty() && at <= landmarks_.back().frame) {
            return;
        }
        try {
            landmarks_.push_back({recentPts_[(recentCount_ - kLandmarkLeadPackets) % recentPts_.size()], pts, at});
        } catch (...) {
            // Without memory for more landmarks a far seek decodes from the last one.
        }
    }

    void keep(const AVFrame& frame, std::int64_t at, std::int64_t frames) noexcept
    {
        dropKept();
        try {
            switch (keptFormat_) {
            case SampleFormat::Int16:
                keepAs(frame, frames, kept16_);
                break;
            case SampleFormat::Int32:
                keepAs(frame, frames, kept32_);
                break;
            case SampleFormat::Float32:
                keepAs(frame, frames, keptFloat_);
                break;
            }
        } catch (...) {
            dropKept();
            return;
        }
        keptFrame_ = at;
    }

    template <typename Kept> void keepAs(const AVFrame& frame, std::int64_t frames, std::vector<Kept>& kept)
    {
        kept.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
        std::size_t out = 0;
        for (int index = 0; index < frames; ++index) {
            for (int channel = 0; channel < channels_; ++channel) {
                kept[out++] = sampleAt<Kept>(frame, channel, index);
            }
        }
    }

    template <typename Kept, typename Sample>
    static void copyOut(const std::vector<Kept>& kept, std::size_t from, std::size_t count, Sample* out) noexcept
    {
        for (std::size_t index = 0; index < count; ++index) {
            if constexpr (std::is_same_v<Kept, std::int16_t>) {
                out[index] = fromInt16<Sample>(kept[from + index]);
            } else if constexpr (std::is_same_v<Kept, std::int32_t>) {
                out[index] = fromInt32<Sample>(kept[from + index]);
            } else {
                out[index] = fromFloat<Sample>(kept[from + index]);
            }
        }
    }

    friend ReadsEveryType<FfmpegReader>;

    template <typename Sample> std::int64_t readAny(Sample* destination, std::int64_t frames) noexcept
    {
        frames = std::min(frames, frames_ - position_);
        std::int64_t done = 0;
        // Damaged timestamps can send the decoder back and forth for ever
        // without a frame for here: a read that repositions it that often
        // without handing out a frame ends, as at a read error.
        std::uint64_t repositionsBefore = repositions_;
        while (done < frames && repositions_ - repositionsBefore <= kRepositionsWithoutProgress) {
            const std::int64_t target = position_ + skip_;
            if (chunkOf(target) != runChunk_) {
                if (!seekDecoder(target)) {
                    break;
                }
                continue;
            }
            if (keptFrame_ < 0 || target < keptBegin() || target >= keptEnd()) {
                if (decoderKnown_ && nextFrame_ > target && !seekDecoder(target)) { // the decoder is past it
                    break;
                }
                if (!decodeNext()) {
                    break;
                }
                if (keptFrame_ > target) {
                    // The demuxer's seek landed past the frame, or a frame
                    // is missing: only a decode from the start is sure.
                    if (restartedFor_ == target || !restart(chunkOf(target))) {
                        break;
                    }
                    restartedFor_ = target;
                }
                continue;
            }
            const std::int64_t count = std::min(frames - done, keptEnd() - target);
            const auto channels = static_cast<std::size_t>(channels_);
            const std::size_t from = static_cast<std::size_t>(target - keptFrame_) * channels;
            const std::size_t samples = static_cast<std::size_t>(count) * channels;
            Sample* out = destination + static_cast<std::size_t>(done) * channels;
            switch (keptFormat_) {
            case SampleFormat::Int16:
                copyOut(kept16_, from, samples, out);
                break;
            case SampleFormat::Int32:
                copyOut(kept32_, from, samples, out);
                break;
            case SampleFormat::Float32:
                copyOut(keptFloat_, from, samples, out);
                break;
            }
            position_ += count;
            done += count;
            repositionsBefore = repositions_;
        }
        return done;
    }

    UniqueFd fd_;
    Mp4Reading mp4Reading_;
    Input input_;
    std::unique_ptr<AVIOContext, IoCloser> io_;
    std::unique_ptr<PacketSource> source_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    std::unique_ptr<AVVorbisParseContext, VorbisParserCloser> vorbisParser_;
    const AVCodec* decoder_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t firstFrameSamples_ = 0;
    std::int64_t decoderSkip_ = 0;
    SampleFormat keptFormat_ = SampleFormat::Float32;

    bool timed_ = false; // timestamps say where frames are
    bool countedExactly_ = false; // the scan set every landmark
    std::int64_t firstPts_ = 0;
    std::int64_t skip_ = 0; // decoded frames before the recording's frame 0
    std::int64_t frames_ = 0; // the recording's length
    std::int64_t prerollFrames_ = 0;
    std::int64_t forwardFrames_ = 0;
    std::int64_t landmarkSpacing_ = 0;
    std::int64_t chunkFrames_ = 0; // 0: one run serves the whole file
    std::int64_t runChunk_ = 0; // the chunk the decoder's run serves
    std::vector<Landmark> landmarks_;
    std::array<std::int64_t, kLandmarkLeadPackets> recentPts_{};
    std::size_t recentCount_ = 0;

    // The decoder.
    bool decoderKnown_ = false; // nextFrame_ is where its next frame goes
    bool draining_ = false;
    std::int64_t nextFrame_ = 0;
    std::int64_t awaitedPts_ = AV_NOPTS_VALUE; // the landmark a seek waits for
    std::int64_t awaitedFrame_ = 0;

    // The last decoded frame, as the reader hands samples out.
    std::vector<std::int16_t> kept16_;
    std::vector<std::int32_t> kept32_;
    std::vector<float> keptFloat_;
    std::int64_t keptFrame_ = -1; // its first decoded frame; -1: none

    std::int64_t position_ = 0; // the recording's frame the next read returns
    std::int64_t restartedFor_ = -1; // the frame a read last decoded from the start for
    std::uint64_t repositions_ = 0; // seeks and restarts of the decoder, for a read's bound
};

} // namespace

std::optional<OpenedRecording> openWithFfmpeg(UniqueFd& fd, const std::string& name, Mp4Reading mp4Reading)
{
    static std::once_flag bounded;
    std::call_once(bounded, [] {
        av_max_alloc(kLargestAllocation);
        av_log_set_level(AV_LOG_QUIET); // what goes wrong reaches the user in our message
    });

    auto reader = std::make_unique<FfmpegReader>(UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)), mp4Reading);
    WaveFileInfo info;
    if (!reader->open(name, info)) {
        return std::nullopt;
    }
    const UniqueFd taken(std::move(fd)); // the reader reads its own copy
    return OpenedRecording{std::move(reader), info};
}

} // namespace hollisk::audio
