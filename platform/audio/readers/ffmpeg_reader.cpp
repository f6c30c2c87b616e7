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

// Packets a decoder may take before its first frame.
constexpr int kSettlePackets = 64;
// What a file must give from its start to be taken: a file whose packets
// decode but whose timestamps send them nowhere (durations that leave gaps,
// an edit past every packet) would otherwise open with a length and play
// nothing, or one frame.
constexpr std::int64_t kFirstReadMs = 500;

// How far before the frame a seek starts decoding, so that the decoder has
// settled on exactly the samples of a whole decode when it reaches the frame
// (AAC overlaps one block, Opus needs 80 ms, GSM's filters longer).
constexpr std::int64_t kPrerollMs = 2000;
// A seek this close ahead of the decoder decodes forward instead.
constexpr std::int64_t kForwardDecodeMs = 4000;
// Where a seek lands past its frame, the decoder starts again this much
// further back, never from the file's start where its timestamps say where
// it is.
constexpr std::int64_t kRestartLeadMs = 10000;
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
    FfmpegReader(UniqueFd fd, std::int64_t size, const FfmpegReading& reading)
        : fd_(std::move(fd)), input_(fd_.get(), size), reading_(reading)
    {
    }

    // Opens the stream and fills `info`; returns false where no container
    // FFmpeg reads here is found.
    bool open(RecordingInfo& info)
    {
        input_.setDeadline(Clock::now() + reading_.openLimit);
        const AVInputFormat* container = input_.probe();
        if (container == nullptr && input_.timedOut()) {
            throw ReaderRefusal("it took too long to open");
        }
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
        input_.setDeadline(Clock::now() + reading_.scanLimit);
        measure(info);
        if (const std::string problem = outOfBounds(rate_, channels_, frames_); !problem.empty()) {
            throw ReaderRefusal(problem);
        }
        input_.dropDeadline();
        if (!restart(0)) {
            throw ReaderRefusal("it could not be read from its start");
        }
        readFromStart();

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
            return reading_.mp4 == Mp4Reading::OwnIndex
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
        // AAC's decoder takes its channels from its configuration, whatever
        // the container's entry says (a template there): settle() checks
        // the count it decodes.
        const bool configured = parameters.codec_id == AV_CODEC_ID_AAC && parameters.extradata_size > 0;
        if (const std::string problem = outOfBounds(parameters.sample_rate, configured ? 1 : channels, 0);
            !problem.empty()) {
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
        int damaged = 0; // the last packet's error, where it could not be decoded
        for (;;) {
            result = avcodec_receive_frame(codec_.get(), frame_.get());
            if (result != 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
                damaged = result; // a damaged packet: the next may decode
                result = AVERROR(EAGAIN);
            }
            if (result == 0 || (result != AVERROR(EAGAIN)) || packets > kSettlePackets) {
                break;
            }
            result = source_->read(*packet_);
            if (result == AVERROR_EOF || (result < 0 && (input_.timedOut() || packets > kSettlePackets))) {
                break;
            }
            if (result < 0) {
                ++packets; // a damaged packet the source moved past
                damaged = result;
                continue;
            }
            if (packets++ == 0) {
                clock_.firstPts = packet_->pts == AV_NOPTS_VALUE ? 0 : packet_->pts;
            }
            avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
        if (result != 0) {
            if (input_.timedOut()) {
                throw ReaderRefusal("it took too long to open");
            }
            throw ffmpegRefusal("none of its sound could be decoded",
                                result == AVERROR(EAGAIN) || result == AVERROR_EOF ? damaged : result);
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
        timed_ = countsEveryFrame(base, rate_, decoder_->id);
        prerollFrames_ = msToFrames(kPrerollMs, rate_);
        if (decodesInChunks(decoder_->id)) {
            chunkFrames_ = msToFrames(kChunkMs, rate_);
            prerollFrames_ = msToFrames(kChunkPrerollMs, rate_);
        }
        forwardFrames_ = msToFrames(kForwardDecodeMs, rate_);
        landmarkSpacing_ = msToFrames(kLandmarkSpacingMs, rate_);
        restartLeadFrames_ = msToFrames(kRestartLeadMs, rate_);
        if (!rewind()) {
            throw ReaderRefusal("it could not be read from its start");
        }
    }

    // The length, the priming to skip and, where the reader counts, the
    // landmarks, from one survey of the packets that decodes nothing.
    void measure(RecordingInfo& info)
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
        rules.timedOut = [this] { return input_.timedOut(); };
        // A second past the longest length played, so that no padding at
        // the end brings a stream stopped there back under it.
        rules.mostFrames = msToFrames(kMaxLengthMs, rate_) + rate_;
        PacketSurvey survey = surveyPackets(*source_, *packet_, rules);
        // A read past the deadline may end a demuxer's packets as if at
        // their end, so the clock is asked too.
        if (survey.timedOut || input_.timedOut()) {
            throw ReaderRefusal("it took too long to open");
        }
        if (survey.empty || survey.frames <= 0) {
            throw ReaderRefusal("it holds no sound: its audio stream is empty");
        }
        clock_.firstPts = survey.firstPts;
        skip_ = survey.skip;
        frames_ = survey.frames;
        countedExactly_ = survey.exact;
        landmarks_ = std::move(survey.landmarks);
        if (rules.indexed && rules.indexed->cutShort) {
            const std::int64_t claimed = clock_.framesIn(rules.indexed->duration);
            if (frames_ < claimed) {
                info.notice = cutShortNotice(frames_, claimed, rate_, "its index");
            }
        }
    }

    // Reads the recording's first half second (or all of a shorter one),
    // and goes back to its start; refuses the file where that cannot be read.
    void readFromStart()
    {
        const std::int64_t wanted = std::min(frames_, msToFrames(kFirstReadMs, rate_));
        constexpr std::int64_t kBlock = 1024;
        std::vector<float> block(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(channels_));
        std::int64_t done = 0;
        damagedRun_ = false;
        while (done < wanted) {
            const std::int64_t got = readAny(block.data(), std::min(kBlock, wanted - done));
            if (got <= 0) {
                break;
            }
            done += got;
        }
        if (done < wanted) {
            const std::string why = damagedRun_ ? "what follows cannot be decoded" : "its packets' timing is damaged";
            throw ReaderRefusal(done == 0 ? "none of its sound can be read: " + why
                                          : "its sound stops after its first frames: " + why);
        }
        position_ = 0;
        restartedFor_ = -1;
        if (!restart(0)) {
            throw ReaderRefusal("it could not be read from its start");
        }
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

    // Where a decode for `target` (a decoded frame) starts: a preroll
    // before it, or before the start of its chunk.
    std::int64_t decodeStart(std::int64_t target) const noexcept
    {
        return (chunkFrames_ > 0 ? chunkOf(target) * chunkFrames_ : target) - prerollFrames_;
    }

    // A decode for `target` that is sure to meet it: where timestamps say
    // where frames are, from well before where a seek would start, else
    // from the first packet, with a decoder that knows where it is.
    bool restart(std::int64_t target) noexcept
    {
        ++repositions_;
        runChunk_ = chunkOf(target);
        awaitedPts_ = AV_NOPTS_VALUE;
        recentCount_ = 0;
        draining_ = false;
        lost_ = false;
        kept_.drop();
        const std::int64_t from = decodeStart(target) - restartLeadFrames_;
        if (timed_ && from > 0 && source_->seekBefore(clock_.ptsOf(from)) && resetDecoder()) {
            decoderKnown_ = false; // the next frame's timestamp says where it is
            return true;
        }
        if (!rewind()) {
            return false;
        }
        decoderKnown_ = true;
        nextFrame_ = 0;
        return true;
    }

    // Puts the decoder a preroll before `target` (a decoded frame).
    bool seekDecoder(std::int64_t target) noexcept
    {
        ++repositions_;
        const std::int64_t chunk = chunkOf(target);
        const std::int64_t from = decodeStart(target);
        if (from <= 0) {
            return restart(target);
        }
        kept_.drop();
        draining_ = false;
        lost_ = false;
        recentCount_ = 0;
        runChunk_ = chunk;
        if (timed_) {
            if (!source_->seekBefore(clock_.ptsOf(from)) || !resetDecoder()) {
                return restart(target);
            }
            decoderKnown_ = false; // the next frame's timestamp says where it is
            return true;
        }
        const auto after =
            std::upper_bound(landmarks_.begin(), landmarks_.end(), from,
                             [](std::int64_t frame, const Landmark& mark) { return frame < mark.frame; });
        if (after == landmarks_.begin()) {
            return restart(target);
        }
        const Landmark& mark = *(after - 1);
        if (chunkFrames_ == 0 && decoderKnown_ && nextFrame_ <= target && nextFrame_ >= mark.frame) {
            return true; // the decoder is already past the landmark: decode forward
        }
        if (!source_->seekBefore(mark.seekPts) || !resetDecoder()) {
            return restart(target);
        }
        decoderKnown_ = false;
        awaitedPts_ = mark.pts;
        awaitedFrame_ = mark.frame;
        return true;
    }

    // Decodes the next frame into the kept samples; false at the end, or
    // after kDamagedPacketsInARow packets in a row that could not be read
    // or decoded. Frames whose place is not known yet are dropped.
    bool decodeNext() noexcept
    {
        int damagedInARow = 0;
        // A packet lost; false once too many were lost in a row.
        const auto lose = [this, &damagedInARow] {
            lost_ = true;
            damagedRun_ = ++damagedInARow > kDamagedPacketsInARow;
            return !damagedRun_;
        };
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
            if (draining_ || received == AVERROR_EOF) {
                return false;
            }
            if (received != AVERROR(EAGAIN)) {
                // The decoder dropped a damaged packet; the next may decode.
                if (!lose()) {
                    return false;
                }
                continue;
            }
            const int got = source_->read(*packet_);
            if (got == AVERROR_EOF || (got < 0 && !lose())) {
                draining_ = true; // the stream ends here
                avcodec_send_packet(codec_.get(), nullptr);
                continue;
            }
            if (got < 0) {
                continue; // a damaged packet the source moved past
            }
            if (packet_->size == 0) {
                // It would tell the decoder that the stream ends.
                av_packet_unref(packet_.get());
                if (!lose()) {
                    return false;
                }
                continue;
            }
            if (reading_.packetsDecoded != nullptr) {
                ++*reading_.packetsDecoded;
            }
            // A packet the decoder refuses at once is dropped as one it
            // fails on later.
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (sent < 0 && !lose()) {
                return false;
            }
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
                restart(runChunk_ * chunkFrames_);
            }
            return false;
        }
        // Packets lost since the last frame are silence of their own length,
        // the gap their timestamps leave; none before frame 0, which no read
        // asks for and a damaged timestamp could put at any distance.
        const std::int64_t silentFrom =
            timed_ && lost_ && decoderKnown_ && nextFrame_ >= 0 && nextFrame_ < at ? nextFrame_ : at;
        lost_ = false;
        decoderKnown_ = true;
        nextFrame_ = at + frames;
        recentPts_[recentCount_++ % recentPts_.size()] = pts;

        if (const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_SKIP_SAMPLES)) {
            if (side->size >= 8) {
                frames -= std::min<std::int64_t>(AV_RL32(side->data + 4), frames); // the end's padding
            }
        }
        kept_.keepAfterSilence(frame, silentFrom, at, frames);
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
                    // is missing: a decode from further back is sure.
                    if (restartedFor_ == target || !restart(target)) {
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
    FfmpegReading reading_;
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
    std::int64_t restartLeadFrames_ = 0;
    std::int64_t chunkFrames_ = 0; // 0: one run serves the whole file
    std::int64_t runChunk_ = 0; // the chunk the decoder's run serves
    std::vector<Landmark> landmarks_;
    std::array<std::int64_t, kLandmarkLeadPackets> recentPts_{};
    std::size_t recentCount_ = 0;

    // The decoder.
    bool decoderKnown_ = false; // nextFrame_ is where its next frame goes
    bool draining_ = false;
    bool lost_ = false; // a packet was lost since its last frame
    bool damagedRun_ = false; // the last decode ended at too many lost packets in a row
    std::int64_t nextFrame_ = 0;
    std::int64_t awaitedPts_ = AV_NOPTS_VALUE; // the landmark a seek waits for
    std::int64_t awaitedFrame_ = 0;

    KeptSamples kept_; // the last decoded frame, as the reader hands samples out

    std::int64_t position_ = 0; // the recording's frame the next read returns
    std::int64_t restartedFor_ = -1; // the frame a read last decoded from the start for
    std::uint64_t repositions_ = 0; // seeks and restarts of the decoder, for a read's bound
};

} // namespace

ReaderAnswer openWithFfmpeg(const OfferedFile& file, const FfmpegReading& reading)
{
    // The reader reads a copy of its own.
    auto reader =
        std::make_unique<FfmpegReader>(UniqueFd(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0)), file.size, reading);
    RecordingInfo info;
    if (!reader->open(info)) {
        return {};
    }
    const UniqueFd taken(std::move(file.fd));
    return ReaderAnswer{std::move(reader), std::move(info), {}};
}

ReaderAnswer openWithFfmpeg(const OfferedFile& file, Mp4Reading mp4Reading)
{
    FfmpegReading reading;
    reading.mp4 = mp4Reading;
    return openWithFfmpeg(file, reading);
}

ReaderAnswer openWithFfmpeg(const OfferedFile& file) { return openWithFfmpeg(file, FfmpegReading{}); }

} // namespace hollisk::audio
