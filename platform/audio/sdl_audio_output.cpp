/*
 * Plays sound through one SDL device whose callback asks the given PullCallback for bytes. An
 * output first takes a hold on SDL's audio subsystem, then opens the device, and gives both back
 * in the reverse order. The device opens paused, so nothing is pulled until start(). Failures to
 * open surface as AudioError with SDL's reason.
 */
#include "platform/audio/sdl_audio_output.h"

#include "platform/audio/wave_audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>

namespace hollisk::audio {
namespace {

AudioError noOutput(const std::string& reason)
{
    return AudioError("No sound output is available: " + (reason.empty() ? std::string("unknown reason") : reason));
}

std::string sdlReason()
{
    const char* error = SDL_GetError();
    return error != nullptr ? std::string(error) : std::string();
}

SDL_AudioFormat sdlFormatOf(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Int16:
        return AUDIO_S16SYS;
    case SampleFormat::Int32:
        return AUDIO_S32SYS;
    case SampleFormat::Float32:
        return AUDIO_F32SYS;
    }
    return AUDIO_S16SYS;
}

} // namespace

SdlAudioSubsystem::SdlAudioSubsystem()
{
    // The program handles SIGINT and SIGTERM itself; SDL's own handlers would
    // turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        held_ = false;
        throw noOutput(sdlReason());
    }
}

SdlAudioSubsystem::~SdlAudioSubsystem()
{
    if (held_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// The source gives up its hold, so one successful SDL_InitSubSystem is matched by exactly one
// SDL_QuitSubSystem.
SdlAudioSubsystem::SdlAudioSubsystem(SdlAudioSubsystem&& other) noexcept : held_(std::exchange(other.held_, false)) { }

SdlAudioSubsystem& SdlAudioSubsystem::operator=(SdlAudioSubsystem&& other) noexcept
{
    if (this != &other) {
        if (held_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

SdlAudioOutput::~SdlAudioOutput() { close(); }

void SdlAudioOutput::open(const OutputFormat& format, PullCallback pull)
{
    // Reopening drops the earlier device first, so its callback is no longer running when pull_ is
    // replaced.
    close();
    if (format.channels < 1 || format.channels > 255) {
        throw noOutput(std::to_string(format.channels) + " channels are more than an output can take");
    }
    subsystem_.emplace();

    SDL_AudioSpec wanted{};
    wanted.freq = format.sampleRate;
    wanted.format = sdlFormatOf(format.sampleFormat);
    wanted.channels = static_cast<Uint8>(format.channels);
    // SDL's field has 16 bits: 20 frames become 64 and 100000 become 32768 instead of wrapping.
    wanted.samples = static_cast<Uint16>(std::clamp<std::int64_t>(format.bufferFrames, 64, 32768));
    wanted.callback = &SdlAudioOutput::onPull;
    // The device keeps this address until it is closed, which is why the output cannot be copied.
    wanted.userdata = this;
    // Set before the device exists, so onPull() finds it in place from the first call.
    pull_ = std::move(pull);

    // No changes allowed: SDL converts behind the callback only when the
    // hardware cannot take the recording's own format.
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        // Copied before the clean-up, since later SDL calls may change the error text.
        const std::string reason = sdlReason();
        pull_ = nullptr;
        subsystem_.reset();
        throw noOutput(reason);
    }
}

void SdlAudioOutput::start()
{
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 0);
    }
}

void SdlAudioOutput::pause()
{
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 1);
    }
}

void SdlAudioOutput::close()
{
    if (device_ != 0) {
        // Waits for a running callback to return.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    // Only after the device is closed, as a running onPull() still calls it.
    pull_ = nullptr;
    subsystem_.reset();
}

// SDL gives the length in bytes, not frames: 1024 stereo Int16 frames arrive as 4096.
void SdlAudioOutput::onPull(void* self, std::uint8_t* stream, int length)
{
    auto* output = static_cast<SdlAudioOutput*>(self);
    output->pull_(std::span<std::byte>(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(length)));
}

std::unique_ptr<AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

} // namespace hollisk::audio
