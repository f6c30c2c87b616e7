#include "platform/audio/stream/streaming_wave_device.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/readers/quoted_file_name.h"
#include "platform/audio/readers/recording.h"
#include "platform/audio/stream/play_queue.h"
#include "platform/audio/stream/play_stream.h"
#include "platform/audio/stream/stream_reader.h"
#include "platform/audio/stream/stream_renderer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace hollisk::audio {
namespace {

template <typename Sample> constexpr SampleFormat sampleFormatFor();
template <> constexpr SampleFormat sampleFormatFor<std::int16_t>() { return SampleFormat::Int16; }
template <> constexpr SampleFormat sampleFormatFor<std::int32_t>() { return SampleFormat::Int32; }
template <> constexpr SampleFormat sampleFormatFor<float>() { return SampleFormat::Float32; }

// Three threads share the device, each through a part of its own:
//  - the GUI thread calls the public members; its PlayQueue queues plays and
//    stop cuts and never waits for the others, and the device opens, starts
//    and closes the output;
//  - the reader thread runs the StreamReader, which reads queued ranges from
//    the file into the sample ring and calls the play-ended handler;
//  - the output's callback runs the StreamRenderer, which takes frames from
//    the ring, smooths the joins and publishes how far it got.
// What they share is in SharedStream; each part is handed only its ends of
// the rings and the marks it may store.
template <typename Sample> class TypedStreamingWaveDevice final : public StreamingWaveDevice {
public:
    TypedStreamingWaveDevice(Recording file, AudioOutputFactory makeOutput)
        : shape_(StreamShape::of(file.info(), sizeof(Sample))),
          notice_(file.info().notice),
          makeOutput_(std::move(makeOutput)),
          shared_(shape_),
          reader_(std::move(file), shape_, shared_.samples.producer(), shared_.readerPlays.consumer(), shared_.queue,
                  shared_.reader, progress(), shared_.wake, shared_.playEnded, shared_.aids),
          renderer_(shape_, shared_.samples.consumer(), shared_.outputPlays.consumer(), shared_.queue, shared_.output,
                    progress(), shared_.wake),
          queue_(shape_, reader_.stretchable(), shared_.readerPlays.producer(), shared_.outputPlays.producer(),
                 shared_.queue, progress(), shared_.wake)
    {
        readerThread_ = std::thread([this] { reader_.run(); });
    }

    ~TypedStreamingWaveDevice() override
    {
        if (output_) {
            output_->pause();
            output_->close();
        }
        shared_.queue.shuttingDown.store(true, std::memory_order_release);
        shared_.wake.wake();
        readerThread_.join();
    }

    TypedStreamingWaveDevice(const TypedStreamingWaveDevice&) = delete;
    TypedStreamingWaveDevice& operator=(const TypedStreamingWaveDevice&) = delete;

    std::int64_t lengthMs() const override { return shape_.lengthMs(); }
    std::string notice() const override { return notice_; }

    bool isPlaying() const override { return !outputLost() && progress().isPlayingNow(); }

    std::int64_t positionMs() const override
    {
        return framesToMs(shared_.output.fileFrame.load(std::memory_order_acquire), shape_.sampleRate);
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
        } else if (outputStarted_ && progress().framesStillQueued() == 0 &&
                   shared_.output.silenceSent.load(std::memory_order_acquire) >=
                       msToFrames(kServerBufferMs, shape_.sampleRate)) {
            // All the server may still hold is silence: start the output
            // afresh, so the play is heard at once rather than behind it.
            output_->pause();
            outputStarted_ = false;
        }
        // After a stop that faded what the server held, the play goes
        // right after the fade instead of after the silence the server holds.
        const bool afterDrop = outputStarted_ && droppedAtStop_;
        droppedAtStop_ = false;
        if (afterDrop)
            output_->queueAfterDrop([&] { queue_.queue(fromMs, toMs); });
        else
            queue_.queue(fromMs, toMs);
        // Started only once the play is queued, so that its first callback
        // already finds something to play.
        if (!outputStarted_) {
            output_->start();
            outputStarted_ = true;
        }
    }

    // The stop path: everything queued is dropped from the stream end on,
    // and the reader and the callback follow the cut on their own.
    void stop() override
    {
        queue_.stop();
        // Where the output replaces what its server holds with a fade, the
        // stop is heard at once, and the callback goes on from silence.
        droppedAtStop_ = output_ && output_->dropUnplayed();
        if (droppedAtStop_)
            queue_.outputFadedToSilence();
    }

    void releaseOutput() override
    {
        if (!output_ || progress().framesStillQueued() > 0)
            return;
        closeOutput();
    }

    void setSpeed(int percent) override { queue_.setSpeed(percent); }

    // Plays begun from now on take them; what is queued is laid again from
    // a device buffer ahead, so the change is heard at once.
    void setListeningAids(const ListeningAids& aids) override
    {
        if (aids == shared_.aids.load())
            return;
        shared_.aids.store(aids);
        queue_.relay();
    }

    void setPlayEndedHandler(std::function<void()> handler) override { shared_.playEnded.set(std::move(handler)); }

    bool hasReadAhead(std::int64_t frames) const override
    {
        const std::int64_t heard = progress().heardUpTo();
        const auto written = static_cast<std::int64_t>(shared_.samples.publishedWritePosition() / shape_.channels);
        const std::int64_t queued = shared_.queue.requestedEnd.load(std::memory_order_acquire) - heard;
        if (shared_.reader.layoutSeen.load(std::memory_order_acquire) !=
            shared_.queue.currentLayout.load(std::memory_order_acquire)) {
            return false; // what follows a change of speed is not laid yet
        }
        const bool ringFull = shared_.samples.size() >= shared_.samples.capacity();
        return ringFull || std::max<std::int64_t>(written - heard, 0) >= std::min(frames, queued);
    }

private:
    QueueProgress progress() const noexcept { return shared_.progress(shape_.lookAheadFrames); }

    bool outputLost() const { return output_ && output_->isLost(); }

    void closeOutput()
    {
        output_->pause();
        output_->close();
        output_.reset();
        outputStarted_ = false;
        droppedAtStop_ = false;
    }

    void openOutput()
    {
        // No callback runs now: the renderer is the GUI thread's until the
        // output is open.
        renderer_.restart();
        std::unique_ptr<AudioOutput> output = makeOutput_();
        const OutputFormat format{shape_.sampleRate, static_cast<int>(shape_.channels), sampleFormatFor<Sample>(),
                                  shape_.bufferFrames};
        output->open(format, [this](std::span<std::byte> buffer) { return renderer_.render(buffer); });
        // Once started it runs until released: between plays the callback
        // writes zeros, so a play never waits for a device to wake up. (SDL 2
        // feeds silence to a paused device all the same, so pausing between
        // plays would save nothing.) A play after a long silence restarts it.
        output_ = std::move(output);
        outputStarted_ = false;
    }

    const StreamShape shape_;
    const std::string notice_;

    // GUI thread.
    AudioOutputFactory makeOutput_;
    std::unique_ptr<AudioOutput> output_;
    bool outputStarted_ = false;
    bool droppedAtStop_ = false; // the last stop faded what the server held, and no play came since

    SharedStream<Sample> shared_;
    StreamReader<Sample> reader_; // reader thread
    StreamRenderer<Sample> renderer_; // audio callback
    PlayQueue queue_; // GUI thread
    std::thread readerThread_; // last, so it starts after everything it uses
};

} // namespace

namespace {

std::unique_ptr<StreamingWaveDevice> makeDevice(Recording file, AudioOutputFactory makeOutput)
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
    Recording file = Recording::open(path);
    try {
        return makeDevice(std::move(file), std::move(makeOutput));
    } catch (const std::system_error& error) {
        // Only the reader thread's start throws this.
        throw AudioError("The recording " + quotedFileName(path) +
                         " cannot be played: the program could not start a thread (" + error.code().message() + ")");
    }
}

} // namespace hollisk::audio
