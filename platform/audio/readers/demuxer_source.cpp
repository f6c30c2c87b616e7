/*
 * Opens a container with one of FFmpeg's demuxers and hands out the packets of a single audio
 * stream. openDemuxerSource prepares the context, has FFmpeg open it over the caller's input,
 * probes the frames of headerless formats and then lets the source choose its stream. The other
 * methods reach that stream through stream_, so chooseStream must succeed before they are called.
 * For MP4, the demuxer's index set against the file's size also tells how long the recording is
 * and how much of it is present.
 */
#include "platform/audio/readers/demuxer_source.h"

#include "platform/audio/readers/ffmpeg_refusal.h"
#include "platform/audio/readers/mp4_boxes.h"

#include <new>

namespace hollisk::audio {
namespace {

// The refusal of a file a demuxer could not open, in the user's words.
ReaderRefusal refusal(int error, const FfmpegInput& input)
{
    if (input.timedOut()) {
        return ReaderRefusal("it took too long to open"); // FFmpeg's error then says only what the cut-off read left
    }
    if (error == AVERROR(ENOMEM)) {
        return ffmpegRefusal("there is not enough memory to open it", error);
    }
    if (error == AVERROR_EOF) {
        return ffmpegRefusal("it is cut short before its first sound", error);
    }
    return ffmpegRefusal("its header is damaged or incomplete", error);
}

class DemuxerSource final : public PacketSource {
public:
    DemuxerSource(AVFormatContext* format, const RecordingFormat& traits, std::int64_t fileSize)
        : format_(format), traits_(traits), fileSize_(fileSize)
    {
    }

    // Picks the default audio stream and drops every other.
    void chooseStream()
    {
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ == AVERROR_STREAM_NOT_FOUND) {
            throw ReaderRefusal("it has no sound, only pictures or other data");
        }
        if (stream_ < 0 || decoder == nullptr) {
            // With audio present but no decoder for it, FFmpeg returns a negative code, which goes
            // into the refusal; 0 goes in where a stream came back without a decoder.
            throw ffmpegRefusal("it uses an encoding this program cannot decode", stream_ < 0 ? stream_ : 0);
        }
        for (unsigned index = 0; index < format_->nb_streams; ++index) {
            if (static_cast<int>(index) != stream_) {
                format_->streams[index]->discard = AVDISCARD_ALL;
            }
        }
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
            // A packet of another stream can still arrive; it is released here because the next
            // av_read_frame overwrites the packet without freeing what it held.
            av_packet_unref(&packet);
        }
    }

    bool seekBefore(std::int64_t pts) noexcept override
    {
        return av_seek_frame(format_.get(), stream_, pts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    bool rewind(std::int64_t firstPts) noexcept override
    {
        // The first call accepts no landing point later than firstPts; the plain backward seek is
        // tried only where that fails.
        return avformat_seek_file(format_.get(), stream_, INT64_MIN, firstPts, firstPts, 0) >= 0 ||
            av_seek_frame(format_.get(), stream_, firstPts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    // MP4's index gives the length; the other containers are scanned.
    std::optional<IndexedLength> indexedLength() const noexcept override
    {
        // A duration FFmpeg does not know is AV_NOPTS_VALUE, a negative number, so this test
        // catches it along with zero.
        if (traits_.family != ContainerFamily::Mp4 || stream()->duration <= 0) {
            return std::nullopt;
        }
        return IndexedLength{stream()->duration, wholeEnd(), cutShort()};
    }

private:
    AVStream* stream() const noexcept { return format_->streams[stream_]; }

    // The index's last packet is not all in the file.
    bool cutShort() const noexcept
    {
        const int count = avformat_index_get_entries_count(stream());
        const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(stream(), count - 1) : nullptr;
        return last != nullptr && last->pos + last->size > fileSize_;
    }

    // Walks back from the index's end to the last packet that lies wholly in the file and returns
    // where it ends, which is the next entry's timestamp. With entries at 0, 1024 and 2048 and the
    // last one cut, the answer is 2048; with all three whole it is 2048 + 1024 = 3072. No whole
    // packet gives nullopt.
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
            // A lone entry, or two with the same timestamp, gives no length to go by, and
            // INT64_MAX is returned instead.
            return length > 0 ? entry->timestamp + length : INT64_MAX;
        }
        return std::nullopt;
    }

    FormatContext format_;
    const RecordingFormat& traits_;
    std::int64_t fileSize_;
    int stream_ = -1;
};

} // namespace

std::unique_ptr<PacketSource> openDemuxerSource(const AVInputFormat* container, const RecordingFormat& format,
                                                FfmpegInput& input)
{
    // Allocated here rather than by avformat_open_input, because the input's I/O context and
    // limits must be in place before the first read.
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        throw std::bad_alloc();
    }
    input.attach(*context);
    const int opened = avformat_open_input(&context, "", container, nullptr);
    if (opened < 0) { // the context is freed
        if (format.family == ContainerFamily::Mp4 && mp4IndexMissing(input.fd(), input.size())) {
            throw ffmpegRefusal("the recording was not finished: its index is missing", opened);
        }
        throw refusal(opened, input);
    }
    // The source owns the context from here on, so a refusal thrown below also closes it.
    auto source = std::make_unique<DemuxerSource>(context, format, input.size());
    // Containers with a header say what their streams hold; probing them
    // would decode video. Bare streams need a look at their frames.
    if (format.headerless) {
        const int found = avformat_find_stream_info(context, nullptr);
        if (found < 0) {
            throw refusal(found, input);
        }
    }
    source->chooseStream();
    return source;
}

} // namespace hollisk::audio
