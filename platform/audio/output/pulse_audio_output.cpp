#include "platform/audio/output/pulse_audio_output.h"

#include "platform/audio/playback_timing.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace hollisk::audio {
namespace {

// While a play's first frames are still being read, the first pull is tried
// again this often, for at most so long before silence is sent instead.
constexpr pa_usec_t kPrimeRetryUs = 2 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPrimeWaitUs = 100 * PA_USEC_PER_MSEC;

// A drop replaces what the server holds from this far after the frame it is
// playing, which covers the server's own guard against rewinding too close
// and the error of the interpolated time, with a fade this long.
constexpr std::int64_t kDropMarginMs = 10;
constexpr std::int64_t kDropFadeMs = 5;
// PipeWire's server hands its graph a whole cycle of frames at once and
// cannot take them back. The graph's cycle follows the latency a stream asks
// for (here the buffer less two requests), up to its longest (2048 frames by
// default); this buffer and request ask for more than that, so the graph
// runs its longest cycle and the server asks for frames every other cycle
// rather than every one. A request stays within the look-ahead.
constexpr std::int64_t kPipeWireBufferMs = 240;
constexpr std::int64_t kPipeWireRequestMs = 90;
// The copy of what was written covers more than the server ever holds.
constexpr std::int64_t kWrittenCopyMs = 4 * std::max(kServerBufferMs, kPipeWireBufferMs);

// Fades `frames` frames of interleaved samples to silence: the first keeps
// (frames - 1) / frames of itself, the last none.
template <typename Sample> void fadeOut(std::byte* bytes, std::size_t frames, std::size_t channels)
{
    auto* samples = reinterpret_cast<Sample*>(bytes);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double gain = 1.0 - static_cast<double>(frame + 1) / static_cast<double>(frames);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            Sample& sample = samples[frame * channels + channel];
            if constexpr (std::is_floating_point_v<Sample>)
                sample = static_cast<Sample>(sample * gain);
            else
                sample = static_cast<Sample>(std::lround(static_cast<double>(sample) * gain));
        }
    }
}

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

void forget(pa_operation* operation)
{
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

std::string reasonOf(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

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

struct ServerNameQuery {
    pa_threaded_mainloop* mainloop = nullptr;
    std::string name;
};

void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<ServerNameQuery*>(userdata);
    if (info != nullptr && info->server_name != nullptr) {
        query->name = info->server_name;
    }
    pa_threaded_mainloop_signal(query->mainloop, 0);
}

std::uint32_t bytesFor(std::int64_t ms, const pa_sample_spec& spec)
{
    return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC, &spec));
}

} // namespace

PulseAudioOutput::~PulseAudioOutput() { close(); }

void PulseAudioOutput::open(const OutputFormat& format, PullCallback pull)
{
    close();
    if (format.channels < 1 || format.channels > kMaxOutputChannels) {
        throw AudioError("No sound output is available: " + std::to_string(format.channels) +
                         " channels are more than an output can take");
    }
    if (format.sampleRate < 1 || static_cast<unsigned>(format.sampleRate) > PA_RATE_MAX) {
        throw NoSoundServer("the sound server takes rates up to " + std::to_string(PA_RATE_MAX) + " Hz");
    }
    pull_ = std::move(pull);
    frameBytes_ = sampleBytes(format.sampleFormat) * static_cast<std::size_t>(format.channels);
    sampleFormat_ = format.sampleFormat;
    channels_ = static_cast<std::size_t>(format.channels);
    bytesPerSecond_ = frameBytes_ * static_cast<std::size_t>(format.sampleRate);
    written_.assign(static_cast<std::size_t>(msToFrames(kWrittenCopyMs, format.sampleRate)) * frameBytes_,
                    std::byte{0});
    replacement_.assign(written_.size(), std::byte{0});
    writtenEnd_ = -1;
    try {
        connect(format);
    } catch (...) {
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
        pa_threaded_mainloop_wait(mainloop_);
    }
    // PipeWire's server calls itself "PulseAudio (on PipeWire ...)".
    ServerNameQuery query{mainloop_, {}};
    pa_operation* asked = pa_context_get_server_info(context_, &onServerInfo, &query);
    while (asked != nullptr && pa_operation_get_state(asked) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    forget(asked);
    takesBack_ = query.name.find("PipeWire") == std::string::npos;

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

    // A fixed buffer at the server without latency adjustment: PulseAudio
    // then runs its sink kServerBufferMs minus two requests ahead, and
    // wakes a few times per buffer; PipeWire runs its longest cycle.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = bytesFor(takesBack_ ? kServerBufferMs : kPipeWireBufferMs, spec);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = bytesFor(takesBack_ ? kServerRequestMs : kPipeWireRequestMs, spec);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // The server's timing, kept up to date and interpolated between updates,
    // tells a drop which frame is being played.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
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
    retry_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::onRetry, this);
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
    waitingSince_ = PA_USEC_INVALID;
    // What the server asked for while corked is not asked again. The
    // stream is uncorked once the first frames are written.
    const std::size_t writable = pa_stream_writable_size(stream_);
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
    forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
    forget(pa_stream_flush(stream_, nullptr, nullptr));
    corked_ = true;
    writtenEnd_ = -1;
    forgetDrop();
}

void PulseAudioOutput::forgetDrop()
{
    if (timingAsked_ != nullptr) {
        pa_operation_cancel(timingAsked_);
        pa_operation_unref(timingAsked_);
        timingAsked_ = nullptr;
    }
    dropAsked_ = false;
    rejoinAt_ = -1;
    rejoining_ = false;
}

std::optional<PulseAudioOutput::ServerPosition> PulseAudioOutput::serverPosition() const
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    pa_usec_t playedUs = 0;
    if (timing == nullptr || timing->write_index_corrupt || timing->read_index_corrupt ||
        pa_stream_get_time(stream_, &playedUs) < 0) {
        return std::nullopt;
    }
    const auto frame = static_cast<std::int64_t>(frameBytes_);
    // Whole seconds apart, so that no length of stream overflows the product.
    const auto played = static_cast<std::int64_t>((playedUs / PA_USEC_PER_SEC) * bytesPerSecond_ +
                                                  (playedUs % PA_USEC_PER_SEC) * bytesPerSecond_ / PA_USEC_PER_SEC) /
        frame * frame;
    if (!takesBack_) {
        // The next byte its graph takes; the one it plays is already taken.
        return ServerPosition{played, (timing->read_index + frame - 1) / frame * frame};
    }
    const std::int64_t margin = static_cast<std::int64_t>(bytesPerSecond_) * kDropMarginMs / 1000 / frame * frame;
    return ServerPosition{played, played + margin};
}

std::size_t PulseAudioOutput::writableSize() const
{
    const std::size_t writable = pa_stream_writable_size(stream_);
    return writable == static_cast<std::size_t>(-1) ? 0 : writable;
}

std::optional<UnplayedDrop> PulseAudioOutput::dropUnplayed()
{
    if (stream_ == nullptr) {
        return std::nullopt;
    }
    const MainloopLock lock(mainloop_);
    const std::optional<ServerPosition> position = serverPosition();
    if (paused_ || corked_ || writtenEnd_ < 0 || !position) {
        return std::nullopt;
    }
    const std::int64_t from = std::max(position->earliest, writtenFrom_);
    if (from >= writtenEnd_) {
        return std::nullopt;
    }
    // A play still waiting to follow an earlier drop follows this one.
    rejoining_ = false;
    if (!takesBack_) {
        // Where its graph reads is asked afresh, and the fade written from
        // there once the answer comes; meanwhile, the last answer's guess.
        rejoinAt_ = -1;
        dropAsked_ = true;
        askTiming();
        if (timingAsked_ != nullptr) {
            const auto frame = static_cast<std::int64_t>(frameBytes_);
            return UnplayedDrop{position->played / frame, from / frame, fadeFramesFrom(from)};
        }
        dropAsked_ = false;
    }
    return replaceFrom(from, position->played);
}

std::int64_t PulseAudioOutput::fadeFramesFrom(std::int64_t from) const
{
    return std::min(static_cast<std::int64_t>(bytesPerSecond_) * kDropFadeMs / 1000, writtenEnd_ - from) /
        static_cast<std::int64_t>(frameBytes_);
}

std::optional<UnplayedDrop> PulseAudioOutput::replaceFrom(std::int64_t from, std::int64_t played)
{
    const std::int64_t held = writtenEnd_;
    if (from >= held) {
        return std::nullopt;
    }
    // The frames held from there on, faded, then silence.
    const auto length = static_cast<std::size_t>(held - from);
    const std::size_t start = static_cast<std::size_t>(from) % written_.size();
    const std::size_t first = std::min(length, written_.size() - start);
    std::memcpy(replacement_.data(), written_.data() + start, first);
    std::memcpy(replacement_.data() + first, written_.data(), length - first);
    const auto fadeFrames = static_cast<std::size_t>(fadeFramesFrom(from));
    switch (sampleFormat_) {
    case SampleFormat::Int16:
        fadeOut<std::int16_t>(replacement_.data(), fadeFrames, channels_);
        break;
    case SampleFormat::Int32:
        fadeOut<std::int32_t>(replacement_.data(), fadeFrames, channels_);
        break;
    case SampleFormat::Float32:
        fadeOut<float>(replacement_.data(), fadeFrames, channels_);
        break;
    }
    std::memset(replacement_.data() + fadeFrames * frameBytes_, 0, length - fadeFrames * frameBytes_);
    // Written where those frames were: PulseAudio takes back what its sink
    // had mixed ahead of them, and the stream goes on from where it was.
    if (pa_stream_write(stream_, replacement_.data(), length, nullptr, from, PA_SEEK_ABSOLUTE) < 0) {
        return std::nullopt;
    }
    remember(from, replacement_.data(), length);
    rejoinAt_ = from + static_cast<std::int64_t>(fadeFrames * frameBytes_);
    const auto frame = static_cast<std::int64_t>(frameBytes_);
    return UnplayedDrop{played / frame, from / frame, static_cast<std::int64_t>(fadeFrames)};
}

void PulseAudioOutput::askTiming()
{
    if (timingAsked_ == nullptr) {
        timingAsked_ = pa_stream_update_timing_info(stream_, &PulseAudioOutput::onFreshTiming, this);
    }
}

void PulseAudioOutput::onFreshTiming(pa_stream* /*stream*/, int success, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (output->timingAsked_ != nullptr) {
        pa_operation_unref(output->timingAsked_);
        output->timingAsked_ = nullptr;
    }
    if (output->paused_) {
        return;
    }
    if (success == 0) {
        // No answer to go by: what the server holds plays out, and a play
        // queued meanwhile follows it.
        output->dropAsked_ = false;
        output->rejoining_ = false;
        return;
    }
    output->timingFresh_ = true;
    if (output->dropAsked_) {
        output->dropAsked_ = false;
        const std::optional<ServerPosition> position = output->serverPosition();
        if (position) {
            output->replaceFrom(std::max(position->earliest, output->writtenFrom_), position->played);
        }
    }
    if (output->rejoining_) {
        output->fill(output->writableSize());
    }
    output->timingFresh_ = false;
}

void PulseAudioOutput::queueAfterDrop(const std::function<void()>& queue)
{
    if (stream_ == nullptr) {
        queue();
        return;
    }
    // Held, so that no pull takes the play's first frames before the
    // output knows where they go.
    const MainloopLock lock(mainloop_);
    queue();
    if (paused_ || corked_ || (rejoinAt_ < 0 && !dropAsked_)) {
        return;
    }
    rejoining_ = true;
    waitingSince_ = PA_USEC_INVALID;
    fill(writableSize());
}

void PulseAudioOutput::remember(std::int64_t at, const std::byte* data, std::size_t size)
{
    if (at < 0) {
        writtenEnd_ = -1;
        return;
    }
    if (at != writtenEnd_) {
        writtenFrom_ = at;
    }
    const std::size_t capacity = written_.size();
    const std::size_t kept = std::min(size, capacity);
    const std::int64_t keptFrom = at + static_cast<std::int64_t>(size - kept);
    const std::size_t start = static_cast<std::size_t>(keptFrom) % capacity;
    const std::size_t first = std::min(kept, capacity - start);
    std::memcpy(written_.data() + start, data + (size - kept), first);
    std::memcpy(written_.data(), data + (size - kept) + first, kept - first);
    writtenEnd_ = at + static_cast<std::int64_t>(size);
    writtenFrom_ = std::max(writtenFrom_, writtenEnd_ - static_cast<std::int64_t>(capacity));
}

void PulseAudioOutput::close()
{
    if (mainloop_ != nullptr) {
        {
            const MainloopLock lock(mainloop_);
            ready_ = false;
            if (stream_ != nullptr) {
                forgetDrop();
            }
            if (retry_ != nullptr) {
                pa_threaded_mainloop_get_api(mainloop_)->time_free(retry_);
                retry_ = nullptr;
            }
            if (stream_ != nullptr) {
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
    paused_ = true;
    corked_ = true;
    rejoinAt_ = -1;
    rejoining_ = false;
    dropAsked_ = false;
    lost_.store(false, std::memory_order_relaxed);
}

bool PulseAudioOutput::isLost() const { return lost_.load(std::memory_order_acquire); }

std::string PulseAudioOutput::lostReason() const { return "the sound server stopped or ended the stream"; }

void PulseAudioOutput::fill(std::size_t bytes)
{
    // A play queued after a drop starts where the fade ends, over the
    // silence the drop left, or as soon after as the server still takes.
    std::int64_t at = -1;
    if (rejoining_ && !takesBack_ && !timingFresh_) {
        // Written once the server says afresh where its graph reads; the
        // answer fills all that is asked for meanwhile too.
        askTiming();
        if (timingAsked_ != nullptr) {
            return;
        }
        rejoining_ = false;
    }
    if (rejoining_ && rejoinAt_ < 0) {
        rejoining_ = false; // the drop found nothing held after all
    }
    if (rejoining_) {
        const std::optional<ServerPosition> position = serverPosition();
        at = position ? std::max(rejoinAt_, position->earliest) : writtenEnd_;
        if (at >= writtenEnd_) {
            rejoining_ = false;
            rejoinAt_ = -1;
            at = -1;
        } else {
            bytes += static_cast<std::size_t>(writtenEnd_ - at);
        }
    }
    while (bytes >= frameBytes_) {
        // Pulled straight into the server's shared memory.
        void* data = nullptr;
        std::size_t size = bytes - bytes % frameBytes_;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
            return;
        }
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
            if (waitingSince_ == PA_USEC_INVALID) {
                waitingSince_ = now;
            }
            if (now - waitingSince_ < kPrimeWaitUs) {
                pa_stream_cancel_write(stream_);
                pa_context_rttime_restart(context_, retry_, now + kPrimeRetryUs);
                return;
            }
        }
        waitingSince_ = PA_USEC_INVALID;
        if (at >= 0) {
            remember(at, static_cast<const std::byte*>(data), size);
            if (pa_stream_write(stream_, data, size, nullptr, at, PA_SEEK_ABSOLUTE) < 0) {
                return;
            }
            rejoining_ = false;
            rejoinAt_ = -1;
            at = -1;
        } else {
            // Where the server puts it, as libpulse counts it, once the
            // server's timing is known.
            const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
            remember(timing != nullptr && !timing->write_index_corrupt ? timing->write_index : -1,
                     static_cast<const std::byte*>(data), size);
            if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
        }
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
    if (!output->paused_) {
        output->fill(bytes);
    }
}

void PulseAudioOutput::onRetry(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                               void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    pa_context_rttime_restart(output->context_, output->retry_, PA_USEC_INVALID);
    if (!output->paused_ && output->stream_ != nullptr) {
        output->fill(output->writableSize());
    }
}

} // namespace hollisk::audio
