#pragma once

#include "platform/audio/output/audio_output.h"
#include "platform/audio/wave_audio_device.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace hollisk::audio {

// open() found no PulseAudio server to talk to, or one that cannot take the
// format; another output may still play.
class NoSoundServer : public AudioError {
public:
    using AudioError::AudioError;
};

// Of those: no server answered at all.
class NoServerAnswered : public NoSoundServer {
public:
    using NoSoundServer::NoSoundServer;
};

// The sound output through a PulseAudio server, or any server that speaks its
// protocol (PipeWire's among them). It keeps kServerBufferMs at PulseAudio
// and refills it in requests of kServerRequestMs or more, so the server wakes
// a few times per buffer rather than for every small request; PipeWire's
// server is asked for a buffer and requests that let its graph run its
// longest cycle and ask for frames only every few cycles. The pull callback
// runs on libpulse's own thread, one request at a time.
//
// Paused, the stream is corked and what the server still held is dropped, so
// a start after a pause is heard at once instead of behind old frames. It
// keeps a copy of what the server holds, so that dropUnplayed() can fade
// from the very frames the server is about to play (PulseAudio: just after
// the one it plays; PipeWire: the next its graph takes, asked afresh), and a
// play queued through queueAfterDrop() is written over the silence from the
// fade's end on, as far as the server has not played it yet. A pull
// that reports a play's first frames not yet read is dropped and tried again
// a moment later rather than sent as silence in front of the play.
class PulseAudioOutput final : public AudioOutput {
public:
    PulseAudioOutput() = default;
    ~PulseAudioOutput() override;

    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    // Throws NoSoundServer when no server answers or the format is beyond
    // what the protocol carries, and AudioError when a server refused.
    void open(const OutputFormat& format, PullCallback pull) override;
    void start() override;
    void pause() override;
    void close() override;
    bool isLost() const override;
    std::string lostReason() const override;
    std::optional<UnplayedDrop> dropUnplayed() override;
    void queueAfterDrop(const std::function<void()>& queue) override;

private:
    void connect(const OutputFormat& format);
    // libpulse's thread, or the GUI thread holding the mainloop's lock.
    void fill(std::size_t bytes);
    // Keeps a copy of `data` as the server holds it from stream byte `at` on.
    void remember(std::int64_t at, const std::byte* data, std::size_t size);
    // By the server's timing, the stream byte it is playing and the first
    // one it still takes new frames for; nothing while that is not known.
    struct ServerPosition {
        std::int64_t played = 0;
        std::int64_t earliest = 0;
    };
    std::optional<ServerPosition> serverPosition() const;
    std::size_t writableSize() const;
    // Replaces what the server holds from stream byte `from` on with a fade
    // of it and silence.
    std::optional<UnplayedDrop> replaceFrom(std::int64_t from, std::int64_t played);
    std::int64_t fadeFramesFrom(std::int64_t from) const;
    // Asks the server for its timing now, once at a time.
    void askTiming();
    void forgetDrop();
    static void onFreshTiming(pa_stream* stream, int success, void* self);
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retry_ = nullptr; // a pull held back until a play's frames are read
    PullCallback pull_;
    std::size_t frameBytes_ = 0;
    SampleFormat sampleFormat_ = SampleFormat::Int16;
    std::size_t channels_ = 0;
    std::size_t bytesPerSecond_ = 0;
    // What was last written, by stream byte modulo its size, and the range
    // of stream bytes it holds. Under the mainloop's lock.
    std::vector<std::byte> written_;
    std::int64_t writtenFrom_ = 0;
    std::int64_t writtenEnd_ = -1; // -1: not known since the last flush
    std::vector<std::byte> replacement_; // under the mainloop's lock
    // Where the last drop's fade ends, -1 when nothing may be written there
    // any more, and whether the next frames pulled go there. Under the
    // mainloop's lock.
    std::int64_t rejoinAt_ = -1;
    bool rejoining_ = false;
    // PulseAudio takes back what its sink has mixed ahead, so a drop may
    // start just after the frame being played; PipeWire's graph takes a
    // cycle at a time for good, so a drop there starts where it reads next,
    // as the server says when asked afresh (then `timingFresh_` while its
    // answer is used). Under the mainloop's lock.
    bool takesBack_ = true;
    pa_operation* timingAsked_ = nullptr;
    bool dropAsked_ = false; // the drop waits for that answer
    bool timingFresh_ = false;
    bool paused_ = true; // under the mainloop's lock
    bool corked_ = true; // under the mainloop's lock
    bool ready_ = false; // under the mainloop's lock
    std::uint64_t waitingSince_ = UINT64_MAX; // under the mainloop's lock: µs, while a pull is held back
    std::atomic<bool> lost_{false};
};

} // namespace hollisk::audio
