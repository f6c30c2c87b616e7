#include "platform/audio/streaming_wave_device.h"

#include "platform/audio/edge_smoother.h"
#include "platform/audio/playback_timing.h"
#include "platform/audio/spsc_ring.h"
#include "platform/audio/stretched_play.h"
#include "platform/audio/stretched_time.h"
#include "platform/audio/time_stretcher.h"
#include "platform/audio/wake_signal.h"
#include "platform/audio/wave_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace hollisk::audio {
namespace {

// Every play is laid on one stream of output frames that runs from the
// opening of the device: a play that lasts n output frames, queued when the
// stream reached s, covers stream frames [s, s + n). Its speed, and so n, is
// fixed when it is queued. The sample ring is indexed by stream frame, and a
// stop drops everything before the stream end it was given (its "cut"), so
// the three threads agree on what is stale without ever waiting for each
// other.
//
// A change of speed mid-play lays the stream anew from a splice point a
// little ahead of the output: the plays still to sound are queued again as a
// new layout (the one sounding at the splice cut short there, the rest of it
// and the plays after it at the new speed) and every entry of an older
// layout is void. The reader takes back what it wrote past the splice and
// cross-fades into the new frames; the output just follows the new layout.
struct QueuedPlay {
    std::int64_t streamStart = 0;
    std::int64_t fileStart = 0;
    std::int64_t frames = 0; // output frames it covers on the stream
    std::int64_t fileFrames = 0; // recording frames it is made from
    int speedPercent = kNormalSpeedPercent;
    std::uint64_t id = 0; // kept when a change of speed lays it again
    std::uint64_t layout = 0;
    std::int64_t spliceAt = 0; // where its layout leaves the one before

    std::int64_t streamEnd() const noexcept { return streamStart + frames; }
    std::int64_t fileEnd() const noexcept { return fileStart + fileFrames; }
    // Its whole stretched length: more than `frames` once a change of speed cut it short.
    std::int64_t stretchedLength() const noexcept { return stretchedFrames(fileFrames, speedPercent); }
    // The recording frame reached once the output has taken the stream up to `streamFrame`.
    std::int64_t fileFrameAt(std::int64_t streamFrame) const noexcept
    {
        return fileStart + recordingOffsetAt(streamFrame - streamStart, fileFrames, stretchedLength());
    }
};

// How long a change of speed mid-play cross-fades from the old frames to the new.
inline constexpr std::int64_t kSpeedCrossFadeMs = 10;

template <typename Sample> constexpr SampleFormat sampleFormatFor();
template <> constexpr SampleFormat sampleFormatFor<std::int16_t>() { return SampleFormat::Int16; }
template <> constexpr SampleFormat sampleFormatFor<std::int32_t>() { return SampleFormat::Int32; }
template <> constexpr SampleFormat sampleFormatFor<float>() { return SampleFormat::Float32; }

// Three threads share the device:
//  - the GUI thread calls the public members; it queues plays and stop cuts
//    and never waits for the others;
//  - the reader thread reads queued ranges from the file into the sample
//    ring and calls the play-ended handler;
//  - the output's callback takes frames from the ring, smooths the joins and
//    publishes how far it got.
// Each member below is marked with the thread that owns it; what is shared is
// atomic or a lock-free ring.
template <typename Sample> class TypedStreamingWaveDevice final : public StreamingWaveDevice {
public:
    TypedStreamingWaveDevice(WaveFile file, AudioOutputFactory makeOutput)
        : info_(file.info()),
          fileChannels_(static_cast<std::size_t>(std::max(info_.channels, 1))),
          channels_(static_cast<std::size_t>(outputChannels(std::max(info_.channels, 1)))),
          bufferFrames_(deviceBufferFrames(info_.sampleRate)),
          lookAheadFrames_(lookAheadFrames(info_.sampleRate)),
          edgeFrames_(edgeWindowFrames(info_.sampleRate)),
          crossFadeFrames_(std::max<std::int64_t>(msToFrames(kSpeedCrossFadeMs, info_.sampleRate), 1)),
          ringFrames_(readAheadFrames(info_.sampleRate, static_cast<std::int64_t>(channels_ * sizeof(Sample)))),
          readChunkFrames_(readChunkFrames()),
          file_(std::move(file)),
          decoded_(mixesDown() ? static_cast<std::size_t>(readChunkFrames_) * fileChannels_ : 0),
          stretched_(makeSoundTouchStretcher, info_.sampleRate, static_cast<int>(channels_),
                     [this](Sample* destination, std::int64_t fileFrame, std::int64_t frames) {
                         readFramesInChunks(destination, fileFrame, frames);
                     }),
          fadeTail_(static_cast<std::size_t>(crossFadeFrames_) * channels_),
          discarded_(static_cast<std::size_t>(bufferFrames_) * channels_),
          makeOutput_(std::move(makeOutput)),
          samples_(static_cast<std::size_t>(ringFrames_) * channels_),
          readerPlays_(kMaxQueuedPlays),
          outputPlays_(kMaxQueuedPlays),
          smoother_(static_cast<int>(channels_), edgeFrames_)
    {
        // Made here, before the reader starts: a recording the stretcher
        // cannot take plays at its own speed only.
        try {
            stretched_.prepareStretcher();
        } catch (const AudioError&) {
            stretchable_ = false;
        }
        reader_ = std::thread([this] { runReader(); });
    }

    ~TypedStreamingWaveDevice() override
    {
        if (output_) {
            output_->pause();
            output_->close();
        }
        shuttingDown_.store(true, std::memory_order_release);
        wake_.wake();
        reader_.join();
    }

    TypedStreamingWaveDevice(const TypedStreamingWaveDevice&) = delete;
    TypedStreamingWaveDevice& operator=(const TypedStreamingWaveDevice&) = delete;

    std::int64_t lengthMs() const override { return framesToMs(info_.frames, info_.sampleRate); }
    std::string notice() const override { return info_.notice; }

    bool isPlaying() const override { return !outputLost() && isPlayingNow(); }

    std::int64_t positionMs() const override
    {
        return framesToMs(fileFrame_.load(std::memory_order_acquire), info_.sampleRate);
    }

    void play(std::int64_t fromMs, std::int64_t toMs) override
    {
        if (outputLost()) {
            // What was queued went nowhere: forget it, and let the next
            // play open whatever output the system offers by then.
            const std::string reason = output_->lostReason();
            stop();
            closeOutput();
            throw AudioError("The sound output was lost: " + reason);
        }
        if (!output_) {
            openOutput();
        } else if (outputStarted_ && framesStillQueued() == 0 &&
                   silenceSent_.load(std::memory_order_acquire) >= msToFrames(kServerBufferMs, info_.sampleRate)) {
            // All the server may still hold is silence: start the output
            // afresh, so the play is heard at once rather than behind it.
            output_->pause();
            outputStarted_ = false;
        }
        queue(fromMs, toMs);
        // Started only once the play is queued, so that its first callback
        // already finds something to play.
        if (!outputStarted_) {
            output_->start();
            outputStarted_ = true;
        }
    }

    void stop() override
    {
        stopCut_.store(queuedEnd_, std::memory_order_release);
        // Where the output replaces what its server holds with a fade, the
        // stop is heard at once, and the callback goes on from silence.
        if (output_ && output_->dropUnplayed())
            restartFromSilence_.store(true, std::memory_order_release);
        wake_.wake();
    }

    void releaseOutput() override
    {
        if (!output_ || framesStillQueued() > 0)
            return;
        closeOutput();
    }

    void setSpeed(int percent) override
    {
        if (percent <= 0 || percent == speedPercent_) {
            return;
        }
        speedPercent_ = percent;
        if (stretchable_) {
            respeedQueued();
        }
    }

    void setPlayEndedHandler(std::function<void()> handler) override
    {
        const std::lock_guard lock(handlerMutex_);
        playEnded_ = std::move(handler);
    }

    bool hasReadAhead(std::int64_t frames) const override
    {
        const std::int64_t heard = heardUpTo();
        const auto written = static_cast<std::int64_t>(samples_.publishedWritePosition() / channels_);
        const std::int64_t queued = requestedEnd_.load(std::memory_order_acquire) - heard;
        if (readerLayoutSeen_.load(std::memory_order_acquire) != currentLayout_.load(std::memory_order_acquire)) {
            return false; // what follows a change of speed is not laid yet
        }
        const bool ringFull = samples_.size() >= samples_.capacity();
        return ringFull || std::max<std::int64_t>(written - heard, 0) >= std::min(frames, queued);
    }

private:
    // ---- Any thread ----

    // Stream frames the output has taken, or the stop cut if that is further:
    // everything before it is heard or dropped.
    std::int64_t heardUpTo() const noexcept
    {
        return std::max(outputPosition_.load(std::memory_order_acquire), stopCut_.load(std::memory_order_acquire));
    }

    std::int64_t framesStillQueued() const noexcept
    {
        // Loaded after heardUpTo(), so it is never behind it.
        const std::int64_t heard = heardUpTo();
        return std::max<std::int64_t>(requestedEnd_.load(std::memory_order_acquire) - heard, 0);
    }

    bool isPlayingNow() const noexcept
    {
        const std::int64_t queued = framesStillQueued();
        const bool queueFull = readerPlays_.size() >= kMaxQueuedPlays || outputPlays_.size() >= kMaxQueuedPlays;
        return queued > lookAheadFrames_ || (queued > 0 && queueFull);
    }

    // ---- GUI thread ----

    bool outputLost() const { return output_ && output_->isLost(); }

    void closeOutput()
    {
        output_->pause();
        output_->close();
        output_.reset();
        outputStarted_ = false;
    }

    // Appends the range to the stream; nothing for an empty one.
    void queue(std::int64_t fromMs, std::int64_t toMs)
    {
        if (toMs <= fromMs) {
            return;
        }
        const std::int64_t from = std::clamp<std::int64_t>(msToFrames(fromMs, info_.sampleRate), 0, info_.frames);
        // Playing to the end means to the last frame, not to the last whole millisecond.
        const std::int64_t to = toMs >= lengthMs()
            ? info_.frames
            : std::clamp<std::int64_t>(msToFrames(toMs, info_.sampleRate), from, info_.frames);
        if (to <= from) {
            return;
        }
        if (readerPlays_.isFull() || outputPlays_.isFull()) {
            throw AudioError("Too many plays are queued; wait until the current one has ended.");
        }
        forgetHeardPlays();
        push(from, to);
    }

    // Lays the recording's frames [from, to) at the current speed on the end of the stream.
    void push(std::int64_t from, std::int64_t to)
    {
        const QueuedPlay queued = layPlay(from, to);
        // The stream end goes first, so whoever sees the play also counts it as queued.
        requestedEnd_.store(queuedEnd_, std::memory_order_release);
        readerPlays_.tryPush(queued);
        outputPlays_.tryPush(queued);
        playsQueued_.fetch_add(1, std::memory_order_release);
        wake_.wake();
    }

    // A new play of the recording's frames [from, to) at the current speed at the end of the stream.
    QueuedPlay layPlay(std::int64_t from, std::int64_t to)
    {
        const int speed = stretchable_ ? speedPercent_ : kNormalSpeedPercent;
        const QueuedPlay play{queuedEnd_, from,     stretchedFrames(to - from, speed), to - from, speed, nextPlayId_++,
                              layout_,    spliceAt_};
        queuedEnd_ = play.streamEnd();
        guiPlays_.push_back(play);
        return play;
    }

    void forgetHeardPlays()
    {
        const std::int64_t heard = heardUpTo();
        while (!guiPlays_.empty() && guiPlays_.front().streamEnd() <= heard) {
            guiPlays_.pop_front();
        }
    }

    // Lays what is still to sound anew from a splice two device buffers
    // ahead of the output: the play sounding there is cut short at it, and
    // the rest of it, from the matching recording frame, and every play after
    // it go on at the new speed. Only while a play reads as playing: in its
    // last look-ahead its end has been told, and the next play takes the new
    // speed. Nothing reads as ended meanwhile, so no end is told for this.
    void respeedQueued()
    {
        forgetHeardPlays();
        if (guiPlays_.empty() || !isPlayingNow()) {
            return;
        }
        std::int64_t splice = heardUpTo() + 2 * bufferFrames_;
        auto at = std::find_if(guiPlays_.begin(), guiPlays_.end(),
                               [splice](const QueuedPlay& play) { return play.streamEnd() > splice; });
        if (at != guiPlays_.end() && at->streamEnd() - splice < crossFadeFrames_ + edgeFrames_) {
            splice = at->streamEnd(); // too close to its end to fade: change from the next play on
            ++at;
        }
        if (at == guiPlays_.end()) {
            return; // everything queued has sounded by the time a change could be heard
        }

        std::vector<QueuedPlay> kept(guiPlays_.begin(), at);
        std::vector<std::pair<std::int64_t, std::int64_t>> rest;
        if (at->streamStart < splice) {
            QueuedPlay head = *at;
            head.frames = splice - at->streamStart;
            kept.push_back(head);
            rest.emplace_back(at->fileFrameAt(splice), at->fileEnd());
            ++at;
        }
        for (; at != guiPlays_.end(); ++at) {
            rest.emplace_back(at->fileStart, at->fileEnd());
        }
        const std::size_t used = std::max(readerPlays_.size(), outputPlays_.size());
        if (used + kept.size() + rest.size() > kMaxQueuedPlays) {
            return; // no room to queue them again; the next plays take the new speed
        }

        ++layout_;
        spliceAt_ = splice;
        guiPlays_.clear();
        queuedEnd_ = kept.empty() ? splice : kept.front().streamStart;
        for (QueuedPlay play : kept) {
            play.layout = layout_;
            play.spliceAt = splice;
            queuedEnd_ = play.streamEnd();
            guiPlays_.push_back(play);
        }
        for (const auto& [from, to] : rest) {
            if (to > from) {
                layPlay(from, to);
            }
        }
        requestedEnd_.store(queuedEnd_, std::memory_order_release);
        for (const QueuedPlay& play : guiPlays_) {
            readerPlays_.tryPush(play);
            outputPlays_.tryPush(play);
        }
        // Announced once all of it is queued, so whoever sees it finds the whole layout.
        currentLayout_.store(layout_, std::memory_order_release);
        wake_.wake();
    }

    void openOutput()
    {
        // No callback runs now: a new output starts from silence, whatever
        // the last one was sending when it went.
        smoother_.reset();
        silent_ = true;
        continuous_ = false;
        // Let go of what a stop dropped while no output took frames, so the
        // reader has room for what comes at once.
        const std::int64_t cut = stopCut_.load(std::memory_order_acquire);
        if (position_ < cut) {
            samples_.skipReadsTo(static_cast<std::uint64_t>(cut) * channels_, samples_.publishedWritePosition());
            position_ = static_cast<std::int64_t>(samples_.readPosition() / channels_);
            wake_.wake();
        }
        std::unique_ptr<AudioOutput> output = makeOutput_();
        const OutputFormat format{info_.sampleRate, static_cast<int>(channels_), sampleFormatFor<Sample>(),
                                  bufferFrames_};
        output->open(format, [this](std::span<std::byte> buffer) { return render(buffer); });
        // Once started it runs until released: between plays the callback
        // writes zeros, so a play never waits for a device to wake up. (SDL 2
        // feeds silence to a paused device all the same, so pausing between
        // plays would save nothing.) A play after a long silence restarts it.
        output_ = std::move(output);
        outputStarted_ = false;
    }

    // ---- Reader thread ----

    void runReader()
    {
        while (true) {
            const WakeSignal::Ticket ticket = wake_.ticket();
            if (shuttingDown_.load(std::memory_order_acquire)) {
                return;
            }
            applyStop();
            const bool progressed = readAhead();
            reportEndedPlay();
            if (!progressed) {
                wake_.waitSince(ticket);
            }
        }
    }

    void applyStop()
    {
        const std::int64_t cut = stopCut_.load(std::memory_order_acquire);
        if (cut <= readerCut_) {
            return;
        }
        readerCut_ = cut;
        fadeLeft_ = 0; // what follows a stop starts from silence
        if (current_ && current_->streamEnd() <= cut) {
            current_.reset();
        }
        // The plays after the cut start at it: move the ring there. The
        // callback learns the cut before it can see this write position.
        if (written_ < cut) {
            samples_.skipWritesTo(static_cast<std::uint64_t>(cut) * channels_);
            written_ = cut;
        }
    }

    // Reads queued frames into the ring while it has room. True if it did anything.
    bool readAhead()
    {
        bool progressed = false;
        while (!shuttingDown_.load(std::memory_order_acquire)) {
            if (stopCut_.load(std::memory_order_acquire) > readerCut_) {
                applyStop();
                progressed = true;
            }
            if (currentLayout_.load(std::memory_order_acquire) != readerLayout_) {
                moveReaderToLayout();
                progressed = true;
            }
            if (!current_) {
                const QueuedPlay* peeked = readerPlays_.peek();
                if (peeked == nullptr || peeked->layout > readerLayout_) {
                    break; // nothing queued, or a layout not yet announced
                }
                const QueuedPlay next = *peeked;
                readerPlays_.tryPop();
                progressed = true;
                if (next.streamEnd() <= readerCut_ || next.layout < readerLayout_ || next.streamEnd() <= written_) {
                    continue; // stopped, replaced, or written already
                }
                beginPlay(next, std::max<std::int64_t>(written_ - next.streamStart, 0));
            }

            const std::span<Sample> region = samples_.writableRegion();
            const auto roomFrames = static_cast<std::int64_t>(region.size() / channels_);
            if (roomFrames == 0) {
                break;
            }
            const std::int64_t frames = std::min({roomFrames, current_->frames - currentDone_, readChunkFrames_});
            // At the normal speed this reads the recording straight into the ring.
            stretched_.render(region.data(), frames);
            crossFade(region.data(), frames);
            samples_.commitWrite(static_cast<std::size_t>(frames) * channels_);
            written_ += frames;
            currentDone_ += frames;
            if (currentDone_ == current_->frames) {
                if (current_->frames < current_->stretchedLength()) {
                    // Cut short by a change of speed: what it would have
                    // gone on with fades into what follows.
                    fadeLength_ = std::min(crossFadeFrames_, current_->stretchedLength() - current_->frames);
                    stretched_.render(fadeTail_.data(), fadeLength_);
                    fadeLeft_ = fadeLength_;
                }
                current_.reset();
            }
            progressed = true;
        }
        return progressed;
    }

    void beginPlay(const QueuedPlay& play, std::int64_t done)
    {
        current_ = play;
        currentDone_ = 0;
        stretched_.begin(play.fileStart, play.fileEnd(), play.speedPercent);
        // Frames the output has taken from the layout before, when the
        // splice came too late to take them back.
        while (currentDone_ < std::min(done, play.frames)) {
            const std::int64_t count = std::min(done - currentDone_, bufferFrames_);
            stretched_.render(discarded_.data(), count);
            currentDone_ += count;
        }
    }

    // Moves the reader onto the newest layout: what it wrote past the
    // splice is taken back (only the output's next buffer, at most, stays)
    // and kept as the tail to cross-fade from; the play it is on goes on to
    // its new end, or the play of the new layout at its write position begins.
    void moveReaderToLayout()
    {
        const std::uint64_t latest = currentLayout_.load(std::memory_order_acquire);
        while (const QueuedPlay* stale = readerPlays_.peek()) {
            if (stale->layout >= latest) {
                break;
            }
            readerPlays_.tryPop();
        }
        readerLayout_ = latest;
        readerLayoutSeen_.store(latest, std::memory_order_release);
        const QueuedPlay* first = readerPlays_.peek();
        if (first == nullptr) {
            return; // stopped meanwhile
        }
        const std::int64_t splice = first->spliceAt;
        if (written_ > splice && splice >= readerCut_) {
            const std::int64_t before = written_;
            written_ = static_cast<std::int64_t>(
                samples_.retractWritesTo(static_cast<std::uint64_t>(splice) * channels_) / channels_);
            fadeLength_ = std::min(crossFadeFrames_, before - written_);
            samples_.copyPublished(static_cast<std::uint64_t>(written_) * channels_, fadeTail_.data(),
                                   static_cast<std::size_t>(fadeLength_) * channels_);
            fadeLeft_ = fadeLength_;
            current_.reset();
            return; // the play of the new layout at written_ begins next
        }
        if (!current_) {
            return;
        }
        // The play it is on, as the new layout has it.
        while (const QueuedPlay* next = readerPlays_.peek()) {
            if (next->id == current_->id) {
                current_->frames = next->frames;
                readerPlays_.tryPop();
                return;
            }
            if (next->streamEnd() > current_->streamStart) {
                break; // replaced
            }
            readerPlays_.tryPop(); // written already
        }
        current_.reset();
    }

    // Mixes the tail of the old layout into the first frames of the new.
    void crossFade(Sample* frames, std::int64_t count) noexcept
    {
        for (std::int64_t i = 0; i < count && fadeLeft_ > 0; ++i, --fadeLeft_) {
            const std::int64_t k = fadeLength_ - fadeLeft_;
            const double weight = static_cast<double>(k + 1) / static_cast<double>(fadeLength_ + 1);
            for (std::size_t c = 0; c < channels_; ++c) {
                Sample& sample = frames[static_cast<std::size_t>(i) * channels_ + c];
                const double old = static_cast<double>(fadeTail_[static_cast<std::size_t>(k) * channels_ + c]);
                sample = EdgeSmoother<Sample>::toSample(old + (static_cast<double>(sample) - old) * weight);
            }
        }
    }

    void readFramesInChunks(Sample* destination, std::int64_t fileFrame, std::int64_t frames)
    {
        for (std::int64_t done = 0; done < frames;) {
            const std::int64_t count = std::min(frames - done, readChunkFrames_);
            readFrames(destination + static_cast<std::size_t>(done) * channels_, fileFrame + done, count);
            done += count;
        }
    }

    // Fills `frames` frames from the file; what cannot be read (a damaged or
    // shortened file) becomes silence, so the plays keep their lengths.
    void readFrames(Sample* destination, std::int64_t fileFrame, std::int64_t frames)
    {
        Sample* decoded = mixesDown() ? decoded_.data() : destination;
        std::int64_t got = 0;
        if (fileCursor_ == fileFrame || file_.seek(fileFrame)) {
            got = std::clamp<std::int64_t>(file_.read(decoded, frames), 0, frames);
        }
        fileCursor_ = got > 0 ? fileFrame + got : -1;
        if (got < frames) {
            std::fill(decoded + static_cast<std::size_t>(got) * fileChannels_,
                      decoded + static_cast<std::size_t>(frames) * fileChannels_, Sample{});
        }
        if (mixesDown()) {
            mixDown(decoded, destination, frames);
        }
    }

    // More channels than an output takes: the even ones make the left, the
    // odd ones the right, each the mean of its own, so nothing clips.
    void mixDown(const Sample* source, Sample* destination, std::int64_t frames) const noexcept
    {
        const std::size_t lefts = (fileChannels_ + 1) / 2;
        const std::size_t rights = fileChannels_ / 2;
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            const Sample* in = source + static_cast<std::size_t>(frame) * fileChannels_;
            double left = 0.0;
            double right = 0.0;
            for (std::size_t channel = 0; channel < fileChannels_; ++channel) {
                (channel % 2 == 0 ? left : right) += static_cast<double>(in[channel]);
            }
            Sample* out = destination + static_cast<std::size_t>(frame) * 2;
            out[0] = EdgeSmoother<Sample>::toSample(left / static_cast<double>(lefts));
            out[1] = EdgeSmoother<Sample>::toSample(right / static_cast<double>(rights));
        }
    }

    // Calls the handler once isPlaying() has turned false: after a play that
    // was playing (whether it ran out or was stopped), and after a play too
    // short ever to read true, so the GUI is told about every play it made.
    void reportEndedPlay()
    {
        const std::uint64_t plays = playsQueued_.load(std::memory_order_acquire);
        if (plays != seenPlays_) {
            seenPlays_ = plays;
            endPending_ = true;
        }
        if (isPlayingNow()) {
            endPending_ = true;
            return;
        }
        if (!endPending_) {
            return;
        }
        endPending_ = false;
        const std::lock_guard lock(handlerMutex_);
        if (playEnded_) {
            try {
                playEnded_();
            } catch (...) {
                // An exception leaving this thread would end the program.
            }
        }
    }

    // ---- Audio callback ----

    // False when the buffer is nothing but silence only because the play
    // next in line has no frames in the ring yet.
    bool render(std::span<std::byte> buffer) noexcept
    {
        if (restartFromSilence_.exchange(false, std::memory_order_acq_rel)) {
            smoother_.reset();
            silent_ = true;
            continuous_ = false;
        }
        const bool silentBefore = silent_ && !smoother_.isSmoothing();
        auto* out = reinterpret_cast<Sample*>(buffer.data());
        const auto frames = static_cast<std::int64_t>(buffer.size() / (sizeof(Sample) * channels_));
        std::memset(buffer.data() + static_cast<std::size_t>(frames) * channels_ * sizeof(Sample), 0,
                    buffer.size() - static_cast<std::size_t>(frames) * channels_ * sizeof(Sample));

        moveOutputToLayout();
        // How far this pass may read, told before the write position is
        // looked at: the reader takes back nothing below it.
        const std::int64_t readLimit = std::max(position_, stopCut_.load(std::memory_order_acquire)) + frames;
        // The write position before the cut: a write position the reader
        // moved to a cut then comes with that cut visible.
        const std::uint64_t written =
            std::min(samples_.announceReadsUpTo(static_cast<std::uint64_t>(readLimit) * channels_),
                     static_cast<std::uint64_t>(readLimit) * channels_);
        const std::int64_t cut = stopCut_.load(std::memory_order_acquire);
        const std::int64_t startPosition = position_;
        if (position_ < cut) {
            samples_.skipReadsTo(static_cast<std::uint64_t>(cut) * channels_, written);
            position_ = static_cast<std::int64_t>(samples_.readPosition() / channels_);
        }
        const std::int64_t firstPosition = position_;

        std::int64_t fileFrame = -1;
        std::int64_t done = 0;
        while (done < frames) {
            const QueuedPlay* play = playAtPosition(cut);
            const std::span<const Sample> region = samples_.readableRegion(written);
            if (play == nullptr || region.empty()) {
                renderSilence(out + static_cast<std::size_t>(done) * channels_, frames - done);
                break;
            }
            if (!continuous_) {
                smoother_.beginJump(region.data());
                continuous_ = true;
                silent_ = false;
            }

            const std::int64_t left = play->streamEnd() - position_;
            std::int64_t count = std::min({frames - done, left, static_cast<std::int64_t>(region.size() / channels_)});
            const std::int64_t fadeLength = std::min(edgeFrames_, play->frames);
            if (!fadeDecided_) {
                if (left > fadeLength) {
                    count = std::min(count, left - fadeLength); // decide at the window's first frame
                } else {
                    fadeDecided_ = true;
                    fading_ = outputPlays_.isEmpty();
                }
            }
            const FadeOut fade = fading_ ? FadeOut{left - 1, fadeLength} : FadeOut{};

            smoother_.render(region.data(), out + static_cast<std::size_t>(done) * channels_, count, fade);
            samples_.commitRead(static_cast<std::size_t>(count) * channels_);
            position_ += count;
            done += count;
            fileFrame = play->fileFrameAt(position_);
        }

        const std::int64_t queuedBefore =
            std::max<std::int64_t>(requestedEnd_.load(std::memory_order_acquire) - std::max(startPosition, cut), 0);
        outputPosition_.store(position_, std::memory_order_release);
        const bool waitingForFrames =
            silentBefore && position_ == firstPosition && (play_.has_value() || outputPlays_.peek() != nullptr);
        // Play frames come first in a buffer and silence only after them; a
        // buffer an output may drop is not counted.
        if (!waitingForFrames) {
            silenceSent_.store(done > 0 ? frames - done : silenceSent_.load(std::memory_order_relaxed) + frames,
                               std::memory_order_release);
        }
        if (fileFrame >= 0) {
            fileFrame_.store(fileFrame, std::memory_order_release);
        }
        // Wake the reader only when it has something to do: a whole chunk of
        // room to refill, or a play that has just come within the look-ahead
        // and so reads as ended. Waking it on every buffer would cost more
        // than all the rest of the playback.
        if (position_ != startPosition) {
            const std::uint64_t room =
                samples_.capacity() - std::min<std::uint64_t>(samples_.size(), samples_.capacity());
            const bool refill = room >= static_cast<std::uint64_t>(readChunkFrames_) * channels_;
            const bool ended = queuedBefore > lookAheadFrames_ && framesStillQueued() <= lookAheadFrames_;
            if (refill || ended) {
                wake_.wake();
            }
        }
        return !waitingForFrames;
    }

    // Takes the newest layout: its entries replace every older one, and the
    // play sounding gets the end the new layout gives it.
    void moveOutputToLayout() noexcept
    {
        const std::uint64_t latest = currentLayout_.load(std::memory_order_acquire);
        if (latest == outputLayout_) {
            return;
        }
        outputLayout_ = latest;
        while (const QueuedPlay* next = outputPlays_.peek()) {
            if (next->layout >= latest) {
                break;
            }
            outputPlays_.tryPop();
        }
        if (!play_) {
            return;
        }
        while (const QueuedPlay* next = outputPlays_.peek()) {
            if (next->id == play_->id) {
                play_->frames = next->frames;
                play_->layout = next->layout;
                outputPlays_.tryPop();
                return;
            }
            if (next->streamEnd() > play_->streamStart) {
                break; // replaced from its start
            }
            outputPlays_.tryPop(); // sounded already
        }
        play_.reset();
    }

    // The play the frame at the output position belongs to, or nullptr while
    // none is (nothing queued, or waiting for the plays after a stop).
    const QueuedPlay* playAtPosition(std::int64_t cut) noexcept
    {
        while (true) {
            if (play_) {
                if (play_->streamEnd() > position_ && play_->streamEnd() > cut) {
                    return position_ >= play_->streamStart ? &*play_ : nullptr;
                }
                // A play cut short by a change of speed runs on, cross-faded, into the next.
                spliced_ = play_->frames < play_->stretchedLength() ? play_->streamEnd() : -1;
                play_.reset();
            }
            const QueuedPlay* peeked = outputPlays_.peek();
            if (peeked == nullptr || peeked->layout > outputLayout_) {
                return nullptr; // nothing queued, or a layout not yet announced
            }
            const std::optional<QueuedPlay> next = outputPlays_.tryPop();
            if (next->streamEnd() <= cut || next->layout < outputLayout_ || next->streamEnd() <= position_) {
                continue; // dropped by a stop, replaced, or sounded already
            }
            play_ = next;
            continuous_ = continuous_ && spliced_ == next->streamStart && position_ == next->streamStart;
            fadeDecided_ = false;
            fading_ = false;
        }
    }

    void renderSilence(Sample* out, std::int64_t frames) noexcept
    {
        if (!silent_) {
            smoother_.beginJump(nullptr);
            silent_ = true;
            continuous_ = false;
        }
        smoother_.render(nullptr, out, frames, FadeOut{});
    }

    bool mixesDown() const noexcept { return channels_ != fileChannels_; }

    // Frames the reader reads at once: an eighth of the ring, or a device
    // buffer if that is more; never more bytes than the decode ceiling while
    // it mixes down.
    std::int64_t readChunkFrames() const noexcept
    {
        const std::int64_t chunk = std::min(std::max(bufferFrames_, ringFrames_ / 8), ringFrames_);
        if (!mixesDown()) {
            return chunk;
        }
        const auto bytesPerFrame = static_cast<std::int64_t>(fileChannels_ * sizeof(Sample));
        return std::clamp<std::int64_t>(kMaxDecodeBytes / bytesPerFrame, 1, chunk);
    }

    // Fixed at opening, read by every thread.
    const WaveFileInfo info_;
    const std::size_t fileChannels_; // in the recording
    const std::size_t channels_; // in the ring and at the output
    const std::int64_t bufferFrames_;
    const std::int64_t lookAheadFrames_;
    const std::int64_t edgeFrames_;
    const std::int64_t crossFadeFrames_;
    const std::int64_t ringFrames_;
    const std::int64_t readChunkFrames_;

    // Reader thread.
    WaveFile file_;
    std::vector<Sample> decoded_; // one chunk as decoded, when it is mixed down
    std::int64_t fileCursor_ = -1; // the frame libsndfile reads next, -1 when unknown
    std::optional<QueuedPlay> current_;
    std::int64_t currentDone_ = 0;
    std::int64_t written_ = 0; // stream frames in the ring or skipped
    std::int64_t readerCut_ = 0;
    StretchedPlay<Sample> stretched_; // makes the current play's frames
    std::uint64_t readerLayout_ = 0;
    std::vector<Sample> fadeTail_; // the old layout's frames to cross-fade from
    std::int64_t fadeLength_ = 0;
    std::int64_t fadeLeft_ = 0; // frames of the cross-fade still to write
    std::vector<Sample> discarded_;
    std::uint64_t seenPlays_ = 0;
    bool endPending_ = false;

    // GUI thread.
    AudioOutputFactory makeOutput_;
    std::unique_ptr<AudioOutput> output_;
    bool outputStarted_ = false;
    std::int64_t queuedEnd_ = 0;
    int speedPercent_ = kNormalSpeedPercent;
    bool stretchable_ = true;
    std::deque<QueuedPlay> guiPlays_; // queued and not yet known to be heard
    std::uint64_t nextPlayId_ = 1;
    std::uint64_t layout_ = 0;
    std::int64_t spliceAt_ = 0;

    // Shared. The rings say in their own comments which side owns which index.
    SpscRing<Sample> samples_; // reader -> callback, indexed by stream frame * channels
    SpscRing<QueuedPlay> readerPlays_; // GUI -> reader
    SpscRing<QueuedPlay> outputPlays_; // GUI -> callback
    std::atomic<std::int64_t> requestedEnd_{0}; // GUI: the stream end of everything queued
    std::atomic<std::int64_t> stopCut_{0}; // GUI: plays ending at or before it are dropped
    std::atomic<bool> restartFromSilence_{false}; // GUI sets, callback takes: the output faded to silence
    std::atomic<std::uint64_t> currentLayout_{0}; // GUI: entries of older layouts are void
    std::atomic<std::uint64_t> readerLayoutSeen_{0}; // reader: the layout it follows
    std::atomic<std::int64_t> outputPosition_{0}; // callback: stream frames taken by the output
    std::atomic<std::int64_t> fileFrame_{0}; // callback: the recording frame after the last one taken
    std::atomic<std::int64_t> silenceSent_{0}; // callback: frames of silence sent since the last play frame
    std::atomic<std::uint64_t> playsQueued_{0}; // GUI: plays queued since opening
    std::atomic<bool> shuttingDown_{false};
    WakeSignal wake_; // wakes the reader
    std::mutex handlerMutex_; // GUI and reader only, never the callback
    std::function<void()> playEnded_;

    // Audio callback.
    EdgeSmoother<Sample> smoother_;
    std::optional<QueuedPlay> play_;
    std::uint64_t outputLayout_ = 0;
    std::int64_t spliced_ = -1; // where the last play was cut short by a change of speed
    std::int64_t position_ = 0; // stream frame the output takes next
    bool continuous_ = false; // the last frame sent came just before position_ in the same play
    bool silent_ = true; // the last frames sent were silence
    bool fadeDecided_ = false;
    bool fading_ = false;

    std::thread reader_; // last, so it starts after everything it uses
};

} // namespace

namespace {

std::unique_ptr<StreamingWaveDevice> makeDevice(WaveFile file, AudioOutputFactory makeOutput)
{
    switch (file.info().sampleFormat) {
    case SampleFormat::Int16:
        return std::make_unique<TypedStreamingWaveDevice<std::int16_t>>(std::move(file), std::move(makeOutput));
    case SampleFormat::Int32:
        return std::make_unique<TypedStreamingWaveDevice<std::int32_t>>(std::move(file), std::move(makeOutput));
    case SampleFormat::Float32:
        return std::make_unique<TypedStreamingWaveDevice<float>>(std::move(file), std::move(makeOutput));
    }
    return nullptr;
}

} // namespace

std::unique_ptr<StreamingWaveDevice> openStreamingWaveDevice(const std::string& path, AudioOutputFactory makeOutput)
{
    WaveFile file = WaveFile::open(path);
    try {
        return makeDevice(std::move(file), std::move(makeOutput));
    } catch (const std::system_error& error) {
        // Only the reader thread's start throws this.
        throw AudioError("The recording " + quotedFileName(path) +
                         " cannot be played: the program could not start a thread (" + error.code().message() + ")");
    }
}

} // namespace hollisk::audio
