#include "platform/audio/readers/ffmpeg_reader.h"

#include "platform/audio/readers/codec_traits.h"
#include "platform/audio/readers/containers.h"
#include "platform/audio/readers/demuxer_source.h"
#include "platform/audio/readers/dss_stream.h"
#include "platform/audio/readers/ffmpeg_input.h"
#include "platform/audio/readers/ffmpeg_refusal.h"
#include "platform/audio/readers/frame_time.h"
#include "platform/audio/readers/kept_samples.h"
#include "platform/audio/readers/mp4_audio_track.h"
#include "platform/audio/readers/packet_survey.h"
#include "platform/audio/readers/recording_bounds.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::audio {
namespace {

using Clock = std::chrono::steady_clock;

// What probing and opening may take at most, whatever the file.
constexpr auto kOpenTimeLimit = std::chrono::seconds(2);
constexpr auto kScanTimeLimit = std::chrono::seconds(30);
// Packets a decoder may take before its first frame.
constexpr int kSettlePackets = 64;

// How far before the frame a seek starts decoding, so that the decoder has
// settled on exactly the samples of a whole decode when it reaches the frame
// (AAC overlaps one block, Opus needs 80 ms, GSM's filters longer).
constexpr std::int64_t kPrerollMs = 2000;
// A seek this close ahead of the decoder decodes forward instead.
constexpr std::int64_t kForwardDecodeMs = 4000;
// The chunks of a stream whose decoder never settles the same way twice
// (decodesInChunks), each decoded from this far before its start, whether
// played through or seeked to.
constexpr std::int64_t kChunkMs = 2000;
constexpr std::int64_t kChunkPrerollMs = 200;

// Where a reader counts its frames, a landmark every this often.
constexpr std::int64_t kLandmarkSpacingMs = 1000;

// Seeks and restarts a read may make before it hands out a frame: a play
// needs one or two (a seek, and a restart where the seek lands past the
// frame), a chunk's start one more.
constexpr std::uint64_t kRepositionsWithoutProgress = 8;

// The recording's audio stream through libavcodec, its packets from one of
// three sources: our reading of an MP4 index, our reading of DSS frames, or
// FFmpeg's demuxer for the container.
//
// Frames are numbered by decoded frame, priming included ("decoded" below);
// the recording's frame 0 is decoded frame `skip_`. Where the stream's time
// base counts every sample (MP4, ADTS, AMR, WAV) a packet's timestamp says
// where its frames are. Elsewhere (Matroska and ASF count milliseconds)
// the reader counts the frames it decodes and seeks by landmarks: from the
// packet survey at opening where each packet's frame count can be read
// without decoding (Opus, Vorbis, fixed-size frames), else as it decodes.
class FfmpegReader final : public ReadsEveryType<FfmpegReader> {
public:
    FfmpegReader(UniqueFd fd, std::int64_t size, Mp4Reading mp4Reading)
        : fd_(std::move(fd)), input_(fd_.get(), size), mp4Reading_(mp4Reading)
    {
    }

    // Opens the stream and fills `info`; returns false where no container
    // FFmpeg reads here is found.
    bool open(RecordingInfo& info)
    {
        input_.setDeadline(Clock::now() + kOpenTimeLimit);
        const AVInputFormat* container = input_.probe();
        const RecordingFormat* format = container != nullptr ? formatOfDemuxer(container->name) : nullptr;
        if (format == nullptr) {
            return false;
        }
        source_ = ownPacketSource(*format);
        if (!source_) {
            source_ = openDemuxerSource(container, *format, input_);
        }
        findDecoder();
        openDecoder();
        settle();
        // The survey reads the whole file: bounded by its size, and by a
        // deadline only a file far longer than any recording reaches.
        input_.setDeadline(Clock::now() + kScanTimeLimit);
        measure();
        if (const std::string problem = outOfBounds(rate_, channels_, frames_); !problem.empty()) {
            throw ReaderRefusal(problem);
        }
        input_.dropDeadline();
        if (!restart()) {
            throw ReaderRefusal("it could not be read from its start");
        }

        info.frames = frames_;
        info.sampleRate = rate_;
        info.channels = channels_;
        info.sampleFormat = kept_.format();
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
    // Our own reading of the container's packets, where we have one and it
    // takes the file; null where FFmpeg's demuxer is to read it.
    std::unique_ptr<PacketSource> ownPacketSource(const RecordingFormat& format) const
    {
        switch (format.family) {
        case ContainerFamily::Mp4:
            return mp4Reading_ == Mp4Reading::OwnIndex
                ? openMp4AudioTrack(input_.fd(), input_.size(), input_.deadline())
                : nullptr;
        case ContainerFamily::Dss:
            return openDssStream(input_.fd(), input_.size(), input_.deadline());
        case ContainerFamily::Other:
            break;
        }
        return nullptr;
    }

    void findDecoder()
    {
        decoder_ = avcodec_find_decoder(source_->parameters().codec_id);
        if (decoder_ == nullptr) {
            throw ReaderRefusal("it uses an encoding this program cannot decode");
        }
        const AVCodecParameters& parameters = source_->parameters();
        const int channels = parameters.ch_layout.nb_channels;
        if (channels <= 0 || parameters.sample_rate <= 0) {
            throw ReaderRefusal("its header is damaged");
        }
        if (const std::string problem = outOfBounds(parameters.sample_rate, channels, 0); !problem.empty()) {
            throw ReaderRefusal(problem);
        }
    }

    void openDecoder()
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
            throw ffmpegRefusal("it uses an encoding this program cannot decode", result);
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
    void settle()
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
                clock_.firstPts = packet_->pts == AV_NOPTS_VALUE ? 0 : packet_->pts;
            }
            avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
        if (result != 0) {
            if (input_.timedOut()) {
                throw ffmpegRefusal("it took too long to open", result);
            }
            throw ffmpegRefusal("none of its sound could be decoded", result == AVERROR(EAGAIN) ? 0 : result);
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
            throw ReaderRefusal("its header is damaged");
        }
        if (!problem.empty()) {
            throw ReaderRefusal(problem);
        }
        kept_.setShape(keptFormatOf(format), channels_);
        const AVRational base = source_->timeBase();
        clock_.timeBase = base;
        clock_.rate = rate_;
        timed_ = base.num > 0 && base.den % (static_cast<std::int64_t>(base.num) * rate_) == 0;
        prerollFrames_ = msToFrames(kPrerollMs, rate_);
        if (decodesInChunks(decoder_->id)) {
            chunkFrames_ = msToFrames(kChunkMs, rate_);
            prerollFrames_ = msToFrames(kChunkPrerollMs, rate_);
        }
        forwardFrames_ = msToFrames(kForwardDecodeMs, rate_);
        landmarkSpacing_ = msToFrames(kLandmarkSpacingMs, rate_);
        if (!rewind()) {
            throw ReaderRefusal("it could not be read from its start");
        }
    }

    // The length, the priming to skip and, where the reader counts, the
    // landmarks, from one survey of the packets that decodes nothing.
    void measure()
    {
        PacketFrames packetFrames(source_->parameters(), source_->timeBase(), rate_, firstFrameSamples_);
        SurveyRules rules;
        rules.clock = clock_;
        rules.timed = timed_;
        rules.indexed = source_->indexedLength();
        rules.decoderSkip = decoderSkip_;
        rules.landmarkSpacing = landmarkSpacing_;
        rules.firstGivesNothing = packetFrames.firstGivesNothing();
        rules.packetFrames = [&packetFrames](const AVPacket& packet) { return packetFrames(packet); };
        rules.framesPerDecodedPacket = isWma(decoder_->id) ? firstFrameSamples_ : 0;
        PacketSurvey survey = surveyPackets(*source_, *packet_, rules);
        if (survey.ended != AVERROR_EOF && survey.ended < 0 && input_.timedOut()) {
            throw ffmpegRefusal("it took too long to open", survey.ended);
        }
        if (survey.empty || survey.frames <= 0) {
            throw ReaderRefusal("it holds no sound: its audio stream is empty");
        }
        clock_.firstPts = survey.firstPts;
        skip_ = survey.skip;
        frames_ = survey.frames;
        countedExactly_ = survey.exact;
        landmarks_ = std::move(survey.landmarks);
    }

    bool rewind() noexcept { return source_->rewind(clock_.firstPts) && freshDecoder() >= 0; }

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
        return chunkFrames_ > 0 ? std::max(kept_.first(), runChunk_ * chunkFrames_) : kept_.first();
    }
    std::int64_t keptEnd() const noexcept
    {
        const std::int64_t end = kept_.first() + kept_.frames();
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
        kept_.drop();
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
        kept_.drop();
        draining_ = false;
        recentCount_ = 0;
        runChunk_ = chunk;
        if (timed_) {
            if (!source_->seekBefore(clock_.ptsOf(from)) || !resetDecoder()) {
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
            at = pts == AV_NOPTS_VALUE ? nextFrame_ : clock_.framesAt(pts);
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

        if (const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_SKIP_SAMPLES)) {
            if (side->size >= 8) {
                frames -= std::min<std::int64_t>(AV_RL32(side->data + 4), frames); // the end's padding
            }
        }
        kept_.keep(frame, at, frames);
        return true;
    }

    // Landmarks while decoding, where the survey could not set them.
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
            if (kept_.first() < 0 || target < keptBegin() || target >= keptEnd()) {
                if (decoderKnown_ && nextFrame_ > target && !seekDecoder(target)) { // the decoder is past it
                    break;
                }
                if (!decodeNext()) {
                    break;
                }
                if (kept_.first() > target) {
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
            kept_.copyOut(target, count,
                          destination + static_cast<std::size_t>(done) * static_cast<std::size_t>(channels_));
            position_ += count;
            done += count;
            repositionsBefore = repositions_;
        }
        return done;
    }

    UniqueFd fd_;
    FfmpegInput input_;
    Mp4Reading mp4Reading_;
    std::unique_ptr<PacketSource> source_;
    CodecContext codec_;
    Packet packet_;
    Frame frame_;
    const AVCodec* decoder_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t firstFrameSamples_ = 0;
    std::int64_t decoderSkip_ = 0;

    StreamClock clock_;
    bool timed_ = false; // timestamps say where frames are
    bool countedExactly_ = false; // the survey set every landmark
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

    KeptSamples kept_; // the last decoded frame, as the reader hands samples out

    std::int64_t position_ = 0; // the recording's frame the next read returns
    std::int64_t restartedFor_ = -1; // the frame a read last decoded from the start for
    std::uint64_t repositions_ = 0; // seeks and restarts of the decoder, for a read's bound
};

} // namespace

ReaderAnswer openWithFfmpeg(const OfferedFile& file, Mp4Reading mp4Reading)
{
    // The reader reads a copy of its own.
    auto reader =
        std::make_unique<FfmpegReader>(UniqueFd(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0)), file.size, mp4Reading);
    RecordingInfo info;
    if (!reader->open(info)) {
        return {};
    }
    const UniqueFd taken(std::move(file.fd));
    return ReaderAnswer{std::move(reader), std::move(info), {}};
}

ReaderAnswer openWithFfmpeg(const OfferedFile& file) { return openWithFfmpeg(file, Mp4Reading::OwnIndex); }

} // namespace hollisk::audio
