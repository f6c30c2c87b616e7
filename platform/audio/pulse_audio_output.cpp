/*
 * Plays sound by letting a PulseAudio server pull it: the server asks for bytes, onWrite() passes
 * the request to fill(), and fill() has the pull callback write into memory libpulse lends. open()
 * blocks until the context and then the stream are ready, and leaves the stream corked until
 * start() has frames to send. libpulse runs the callbacks on its own thread with the mainloop lock
 * held, and the public methods take the same lock before they touch shared state such as paused_
 * and corked_. Only lost_ is read without it, so it is atomic.
 */
#include "platform/audio/pulse_audio_output.h"

#include "platform/audio/playback_timing.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace hollisk::audio {
namespace {

// While a play's first frames are still being read, the first pull is tried
// again this often, for at most so long before silence is sent instead.
constexpr pa_usec_t kPrimeRetryUs = 2 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPrimeWaitUs = 100 * PA_USEC_PER_MSEC;

// Holds the mainloop lock for a scope, so no libpulse callback runs meanwhile. Exceptions release
// it too, which connect() relies on: the lock is gone before open() catches the error and calls
// close().
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop)
    {
        pa_threaded_mainloop_lock(mainloop_);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

// Gives up our reference to an operation whose result nobody waits for; the operation itself still
// runs. libpulse returns null when it could not start one.
void forget(pa_operation* operation)
{
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

std::string reasonOf(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// The formats are in the machine's own byte order, as the pull callback writes plain samples. The
// sizes must agree with sampleBytes(), or fill() would cut frames in the wrong place.
pa_sample_format_t pulseFormatOf(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Int16:
        return PA_SAMPLE_S16NE;
    case SampleFormat::Int32:
        return PA_SAMPLE_S32NE;
    case SampleFormat::Float32:
        return PA_SAMPLE_FLOAT32NE;
    }
    return PA_SAMPLE_S16NE;
}

std::size_t sampleBytes(SampleFormat format) { return format == SampleFormat::Int16 ? 2 : 4; }

} // namespace

PulseAudioOutput::~PulseAudioOutput() { close(); }

void PulseAudioOutput::open(const OutputFormat& format, PullCallback pull)
{
    close();
    if (format.channels < 1 || format.channels > kMaxOutputChannels) {
        throw AudioError("No sound output is available: " + std::to_string(format.channels) +
                         " channels are more than an output can take");
    }
    // The type of exception decides what happens next: SystemAudioOutput goes on to SDL after
    // NoSoundServer, while the AudioError for the channel count above ends its attempt.
    if (format.sampleRate < 1 || static_cast<unsigned>(format.sampleRate) > PA_RATE_MAX) {
        throw NoSoundServer("the sound server takes rates up to " + std::to_string(PA_RATE_MAX) + " Hz");
    }
    pull_ = std::move(pull);
    // Bytes in one frame across the channels: 16-bit stereo gives 2 * 2 = 4, and six channels of
    // Float32 give 4 * 6 = 24.
    frameBytes_ = sampleBytes(format.sampleFormat) * static_cast<std::size_t>(format.channels);
    try {
        connect(format);
    } catch (...) {
        // connect() may stop at any step, so close() checks each handle and frees only those that
        // were made.
        close();
        throw;
    }
}

void PulseAudioOutput::connect(const OutputFormat& format)
{
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        throw NoSoundServer("the sound server's client could not start");
    }
    // Named after the program by libpulse itself, from the binary's name.
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), nullptr);
    if (context_ == nullptr) {
        throw NoSoundServer("the sound server's client could not start");
    }
    pa_context_set_state_callback(context_, &PulseAudioOutput::onContextState, this);

    // Taken before the thread starts, so that no state change can slip by between a check below
    // and the wait that follows it.
    const MainloopLock lock(mainloop_);
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        throw NoSoundServer("the sound server's client could not start");
    }
    // No server is started on our behalf: without one, another output plays.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        throw NoServerAnswered(reasonOf(context_));
    }
    while (true) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            throw NoServerAnswered(reasonOf(context_));
        }
        // Releases the lock while it sleeps and takes it again before returning. onContextState()
        // signals at every change, including those on the way to ready, so the loop has to look at
        // the state again each time.
        pa_threaded_mainloop_wait(mainloop_);
    }

    const pa_sample_spec spec{pulseFormatOf(format.sampleFormat), static_cast<std::uint32_t>(format.sampleRate),
                              static_cast<std::uint8_t>(format.channels)};
    // The channel order of WAV files, as the other outputs use.
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    stream_ = pa_stream_new(context_, "Playback", &spec, &map);
    if (stream_ == nullptr) {
        throw AudioError("The sound server refused the output: " + reasonOf(context_));
    }
    pa_stream_set_state_callback(stream_, &PulseAudioOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseAudioOutput::onWrite, this);

    // A fixed buffer at the server without latency adjustment: the server
    // then runs its sink kServerBufferMs minus two requests ahead, and
    // wakes a few times per buffer.
    pa_buffer_attr attributes{};
    // The largest unsigned value leaves a setting to the server. The two set here are in bytes:
    // for 16-bit stereo at 44.1 kHz, 100 ms is 4410 frames or 17640 bytes, and 10 ms is 1764
    // bytes.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kServerBufferMs * PA_USEC_PER_MSEC, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kServerRequestMs * PA_USEC_PER_MSEC, &spec));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_START_CORKED, nullptr, nullptr) < 0) {
        throw AudioError("The sound server refused the output: " + reasonOf(context_));
    }
    while (true) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) {
            break;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            throw AudioError("The sound server refused the output: " + reasonOf(context_));
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    // Made without a time, so it stays idle until fill() arms it.
    retry_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::onRetry, this);
    // From here on a bad state means that a working output was lost. Before this, the same state
    // is a failure to open, which the loops above report by throwing.
    ready_ = true;
}

void PulseAudioOutput::start()
{
    if (stream_ == nullptr) {
        return;
    }
    const MainloopLock lock(mainloop_);
    if (!paused_) {
        return;
    }
    paused_ = false;
    // Each start gets the full wait for its first frames, whatever an earlier one had used up.
    waitingSince_ = PA_USEC_INVALID;
    // What the server asked for while corked is not asked again. The
    // stream is uncorked once the first frames are written.
    const std::size_t writable = pa_stream_writable_size(stream_);
    // libpulse returns this value for an error, and fill() would take it for an enormous request.
    if (writable != static_cast<std::size_t>(-1)) {
        fill(writable);
    }
}

void PulseAudioOutput::pause()
{
    if (stream_ == nullptr) {
        return;
    }
    const MainloopLock lock(mainloop_);
    if (paused_) {
        return;
    }
    // Any callback from now on sees this and leaves the buffer alone.
    paused_ = true;
    if (retry_ != nullptr) {
        pa_context_rttime_restart(context_, retry_, PA_USEC_INVALID);
    }
    // Corking stops the playing and flushing discards what the server still holds, so the next
    // start() does not begin with old sound.
    forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
    forget(pa_stream_flush(stream_, nullptr, nullptr));
    // Tells fill() to uncork the stream after its next successful write.
    corked_ = true;
}

void PulseAudioOutput::close()
{
    if (mainloop_ != nullptr) {
        {
            // The lock must be released before the mainloop is stopped: stopping waits for
            // libpulse's thread, which needs the lock to finish.
            const MainloopLock lock(mainloop_);
            ready_ = false;
            if (retry_ != nullptr) {
                pa_threaded_mainloop_get_api(mainloop_)->time_free(retry_);
                retry_ = nullptr;
            }
            if (stream_ != nullptr) {
                // The callbacks go first, because disconnecting changes the state and would
                // otherwise call back into an output that is being taken down.
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
            if (context_ != nullptr) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
                context_ = nullptr;
            }
        }
        // Joins libpulse's thread: no callback runs after this.
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
    pull_ = nullptr;
    // Back to the state of an output never opened, so that the same object can be opened again.
    paused_ = true;
    corked_ = true;
    lost_.store(false, std::memory_order_relaxed);
}

bool PulseAudioOutput::isLost() const { return lost_.load(std::memory_order_acquire); }

std::string PulseAudioOutput::lostReason() const { return "the sound server stopped or ended the stream"; }

// Answers a request for `bytes`, in several writes if libpulse lends less memory at a time. Call
// it with the mainloop lock held and the output not paused. Less than one frame is left
// unanswered.
void PulseAudioOutput::fill(std::size_t bytes)
{
    while (bytes >= frameBytes_) {
        // Pulled straight into the server's shared memory.
        void* data = nullptr;
        // Only whole frames are sent, or the channels would shift: with 4-byte frames, a request
        // for 1003 bytes becomes 1000.
        std::size_t size = bytes - bytes % frameBytes_;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
            return;
        }
        // The size that comes back may differ from the one asked for, so it is held to the request
        // and cut to whole frames again.
        size = std::min(size, bytes);
        size -= size % frameBytes_;
        if (size == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        if (!pull_(std::span<std::byte>(static_cast<std::byte*>(data), size))) {
            // Silence only because a play's first frames are on their way:
            // sent now, it would hold the play back by the whole request.
            const pa_usec_t now = pa_rtclock_now();
            // The wait is timed from the first pull that returned false. With that pull at 0 ms,
            // retries follow about every 2 ms, and the first one at 100 ms or later sends the
            // buffer as the callback left it.
            if (waitingSince_ == PA_USEC_INVALID) {
                waitingSince_ = now;
            }
            if (now - waitingSince_ < kPrimeWaitUs) {
                // The lent memory must be handed back before returning. The server does not repeat
                // its request, so the timer has to bring fill() back.
                pa_stream_cancel_write(stream_);
                pa_context_rttime_restart(context_, retry_, now + kPrimeRetryUs);
                return;
            }
        }
        waitingSince_ = PA_USEC_INVALID;
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        // Uncorked only after a write, so the stream never starts on an empty buffer.
        if (corked_) {
            forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
            corked_ = false;
        }
        bytes -= size;
    }
}

void PulseAudioOutput::onContextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (output->ready_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        output->lost_.store(true, std::memory_order_release);
    }
    // Wakes connect(), which may be waiting for this change; with nobody waiting it has no effect.
    pa_threaded_mainloop_signal(output->mainloop_, 0);
}

void PulseAudioOutput::onStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (output->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        output->lost_.store(true, std::memory_order_release);
    }
    pa_threaded_mainloop_signal(output->mainloop_, 0);
}

void PulseAudioOutput::onWrite(pa_stream* /*stream*/, std::size_t bytes, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    // Requests that arrive while paused are dropped here; start() asks for the writable size
    // itself and makes up for them.
    if (!output->paused_) {
        output->fill(bytes);
    }
}

void PulseAudioOutput::onRetry(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                               void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    // Disarmed first, since fill() may arm it again for another try. The writable size is read
    // anew because it may have changed since the last attempt.
    pa_context_rttime_restart(output->context_, output->retry_, PA_USEC_INVALID);
    if (!output->paused_ && output->stream_ != nullptr) {
        const std::size_t writable = pa_stream_writable_size(output->stream_);
        if (writable != static_cast<std::size_t>(-1)) {
            output->fill(writable);
        }
    }
}

} // namespace hollisk::audio
