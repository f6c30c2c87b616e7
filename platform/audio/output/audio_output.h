#pragma once

#include "platform/audio/readers/recording_info.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace hollisk::audio {

struct OutputFormat {
    int sampleRate = 0;
    int channels = 0; // at most kMaxOutputChannels
    SampleFormat sampleFormat = SampleFormat::Int16;
    std::int64_t bufferFrames = 0; // frames the output asks for at a time
};

// Where an output replaced what its sound server held, counted in stream
// frames from the start of the stream.
struct UnplayedDrop {
    std::int64_t playedFrame = 0; // being played then, by the server's own timing
    std::int64_t fadeFrame = 0; // the first frame replaced: a fade starts there
    std::int64_t fadeFrames = 0; // after the fade, silence to what was held
};

// A sound output that pulls interleaved frames in the requested format from a
// callback on a thread of its own. It plays any rate, sample format and
// channel count up to kMaxOutputChannels, converting what its device cannot
// take.
//
// Lifecycle: open(), then start() and pause() as often as needed, then
// close(). An output can be lost while open (its device unplugged, the sound
// server gone); it then stays lost until closed, and a new one must be opened.
class AudioOutput {
public:
    // Fills the whole buffer. Runs on the output's thread: it must not block,
    // lock, allocate or touch the disk. Returns false when the buffer holds
    // nothing but silence only because a play was just queued and its first
    // frames are still being read: an output that can wait may drop the
    // buffer and pull again a moment later, so the play is not held back by
    // that silence. Outputs that cannot wait send it as it is.
    using PullCallback = std::function<bool(std::span<std::byte> buffer)>;

    virtual ~AudioOutput() = default;

    // Throws AudioError naming the reason when there is no usable output.
    virtual void open(const OutputFormat& format, PullCallback pull) = 0;
    virtual void start() = 0;
    // After pause() returns the callback is not running and is not called again until start().
    virtual void pause() = 0;
    // After close() returns the callback is never called again.
    virtual void close() = 0;

    // True once the open output can no longer play. Whether the callback
    // still runs after that is the output's affair. GUI thread; cheap.
    virtual bool isLost() const { return false; }
    // Why it was lost, for the user.
    virtual std::string lostReason() const { return "the sound device was removed"; }

    // Replaces what the sound server holds and has not yet played, from a
    // few milliseconds on, with a short fade to silence and silence after,
    // so that a stop is heard at once rather than once the held frames have
    // played out. The frames pulled next follow that silence: whatever the
    // callback sends next must start from silence. Nothing where the output
    // cannot (the default) or holds nothing to replace. GUI thread.
    virtual std::optional<UnplayedDrop> dropUnplayed() { return std::nullopt; }

    // Runs `queue`, which queues a play, so that the play's first frame
    // goes right after the fade of the last dropUnplayed(), over the silence
    // the drop left, rather than after all the server held: a step is heard
    // as soon as the fade ends. `queue` runs while the callback does not.
    // Where the output cannot (the default), or the server has played past
    // that silence, the play follows whatever was sent. GUI thread.
    virtual void queueAfterDrop(const std::function<void()>& queue) { queue(); }
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

} // namespace hollisk::audio
