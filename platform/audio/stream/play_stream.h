#pragma once

#include "platform/audio/aids/listening_aids.h"
#include "platform/audio/playback_timing.h"
#include "platform/audio/readers/recording.h"
#include "platform/audio/stream/spsc_ring.h"
#include "platform/audio/stream/stretched_time.h"
#include "platform/audio/stream/wake_signal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace hollisk::audio {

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

// The stream's figures, fixed at opening and read by every thread.
struct StreamShape {
    std::int64_t frames = 0; // of the recording
    int sampleRate = 0;
    std::size_t fileChannels = 1; // in the recording
    std::size_t channels = 1; // in the ring and at the output
    std::int64_t bufferFrames = 0;
    std::int64_t lookAheadFrames = 0;
    std::int64_t edgeFrames = 0;
    std::int64_t crossFadeFrames = 0;
    std::int64_t ringFrames = 0;
    std::int64_t readChunkFrames = 0; // what the reader reads at once

    bool mixesDown() const noexcept { return channels != fileChannels; }
    std::int64_t lengthMs() const noexcept { return framesToMs(frames, sampleRate); }

    // For a recording played as samples of `sampleBytes` bytes.
    static StreamShape of(const RecordingInfo& info, std::size_t sampleBytes) noexcept
    {
        StreamShape shape;
        shape.frames = info.frames;
        shape.sampleRate = info.sampleRate;
        shape.fileChannels = static_cast<std::size_t>(std::max(info.channels, 1));
        shape.channels = static_cast<std::size_t>(outputChannels(std::max(info.channels, 1)));
        shape.bufferFrames = deviceBufferFrames(info.sampleRate);
        shape.lookAheadFrames = audio::lookAheadFrames(info.sampleRate);
        shape.edgeFrames = edgeWindowFrames(info.sampleRate);
        shape.crossFadeFrames = std::max<std::int64_t>(msToFrames(kSpeedCrossFadeMs, info.sampleRate), 1);
        shape.ringFrames = readAheadFrames(info.sampleRate, static_cast<std::int64_t>(shape.channels * sampleBytes));
        // An eighth of the ring, or a device buffer if that is more; never
        // more bytes than the decode ceiling while it mixes down.
        shape.readChunkFrames = std::min(std::max(shape.bufferFrames, shape.ringFrames / 8), shape.ringFrames);
        if (shape.mixesDown()) {
            const auto bytesPerFrame = static_cast<std::int64_t>(shape.fileChannels * sampleBytes);
            shape.readChunkFrames = std::clamp<std::int64_t>(kMaxDecodeBytes / bytesPerFrame, 1, shape.readChunkFrames);
        }
        return shape;
    }
};

// The marks each thread sets for the others: how far it has got, what it
// has cut or changed. Only the thread a group is named after stores into
// it; the others are handed it read-only.

// Stored by the GUI thread.
struct QueueMarks {
    std::atomic<std::int64_t> requestedEnd{0}; // the stream end of everything queued
    std::atomic<std::int64_t> stopCut{0}; // plays ending at or before it are dropped
    std::atomic<std::uint64_t> currentLayout{0}; // entries of older layouts are void
    std::atomic<std::uint64_t> playsQueued{0}; // plays queued since opening
    std::atomic<std::uint64_t> silenceRestarts{0}; // times the output faded what it held to silence
    std::atomic<bool> shuttingDown{false};
};

// Stored by the reader thread.
struct ReaderMarks {
    std::atomic<std::uint64_t> layoutSeen{0}; // the layout it follows
};

// Stored by the audio callback; on a cache line of its own, as the callback
// stores it on every buffer.
struct alignas(64) OutputMarks {
    std::atomic<std::int64_t> position{0}; // stream frames taken by the output
    std::atomic<std::int64_t> fileFrame{0}; // the recording frame after the last one taken
    std::atomic<std::int64_t> silenceSent{0}; // frames of silence sent since the last play frame
};

// How far the output has got through what is queued, as any thread sees it.
class QueueProgress {
public:
    QueueProgress(const QueueMarks& queue, const OutputMarks& output, const SpscRing<QueuedPlay>& readerPlays,
                  const SpscRing<QueuedPlay>& outputPlays, std::int64_t lookAheadFrames) noexcept
        : queue_(&queue),
          output_(&output),
          readerPlays_(&readerPlays),
          outputPlays_(&outputPlays),
          lookAheadFrames_(lookAheadFrames)
    {
    }

    // Stream frames the output has taken, or the stop cut if that is further:
    // everything before it is heard or dropped.
    std::int64_t heardUpTo() const noexcept
    {
        return std::max(output_->position.load(std::memory_order_acquire),
                        queue_->stopCut.load(std::memory_order_acquire));
    }

    std::int64_t framesStillQueued() const noexcept
    {
        // Loaded after heardUpTo(), so it is never behind it.
        const std::int64_t heard = heardUpTo();
        return std::max<std::int64_t>(queue_->requestedEnd.load(std::memory_order_acquire) - heard, 0);
    }

    // What isPlaying() tells, while the output is not lost.
    bool isPlayingNow() const noexcept
    {
        const std::int64_t queued = framesStillQueued();
        const bool queueFull = readerPlays_->size() >= kMaxQueuedPlays || outputPlays_->size() >= kMaxQueuedPlays;
        return queued > lookAheadFrames_ || (queued > 0 && queueFull);
    }

private:
    const QueueMarks* queue_;
    const OutputMarks* output_;
    const SpscRing<QueuedPlay>* readerPlays_;
    const SpscRing<QueuedPlay>* outputPlays_;
    std::int64_t lookAheadFrames_;
};

// The GUI's play-ended handler: set on the GUI thread, called on the reader
// thread. The audio callback never takes its lock.
class PlayEndedHandler {
public:
    void set(std::function<void()> handler)
    {
        const std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void call() noexcept
    {
        const std::lock_guard lock(mutex_);
        if (handler_) {
            try {
                handler_();
            } catch (...) {
                // An exception leaving the reader thread would end the program.
            }
        }
    }

private:
    std::mutex mutex_;
    std::function<void()> handler_;
};

// Everything the three threads share, in one place: the rings, the marks
// and the reader's wake-up. The device hands each thread's part the ends of
// the rings it uses, its own marks to store and the others' to read, so
// the compiler says who may touch what.
template <typename Sample> struct SharedStream {
    explicit SharedStream(const StreamShape& shape)
        : samples(static_cast<std::size_t>(shape.ringFrames) * shape.channels),
          readerPlays(kMaxQueuedPlays),
          outputPlays(kMaxQueuedPlays)
    {
    }

    QueueProgress progress(std::int64_t lookAheadFrames) const noexcept
    {
        return QueueProgress(queue, output, readerPlays, outputPlays, lookAheadFrames);
    }

    SpscRing<Sample> samples; // reader -> callback, indexed by stream frame * channels
    SpscRing<QueuedPlay> readerPlays; // GUI -> reader
    SpscRing<QueuedPlay> outputPlays; // GUI -> callback
    QueueMarks queue;
    ReaderMarks reader;
    OutputMarks output;
    WakeSignal wake; // wakes the reader
    PlayEndedHandler playEnded;
    ListeningAidMarks aids; // GUI -> reader
};

} // namespace hollisk::audio
