#include "platform/audio/output/sdl_audio_output.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/wave_audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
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
    close();
    if (format.channels < 1 || format.channels > kMaxOutputChannels) {
        throw noOutput(std::to_string(format.channels) + " channels are more than an output can take");
    }
    subsystem_.emplace();
    pull_ = std::move(pull);

    // A rate every device takes is played as it is: SDL converts behind the
    // callback only when the hardware cannot take the recording's own format.
    // Others, and whatever the driver refuses, go through SDL's converter to
    // a common rate, so the device's buffers last the period whatever the
    // recording's rate.
    const bool common = format.sampleRate >= kLowestCommonRate && format.sampleRate <= kHighestCommonRate;
    if (common && openDevice(format.sampleRate, format.bufferFrames, format)) {
        return;
    }
    std::string reason = common ? sdlReason() : std::string();
    if (openConverted(format)) {
        return;
    }
    if (reason.empty()) {
        reason = sdlReason();
    }
    close();
    throw noOutput(reason);
}

bool SdlAudioOutput::openDevice(int rate, std::int64_t bufferFrames, const OutputFormat& format)
{
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = sdlFormatOf(format.sampleFormat);
    wanted.channels = static_cast<Uint8>(format.channels);
    // How often the callback runs, and with SDL's PulseAudio driver also
    // the latency it asks the server for.
    wanted.samples = static_cast<Uint16>(std::clamp<std::int64_t>(bufferFrames, 1, kMaxBufferFrames));
    wanted.callback = stream_ != nullptr ? &SdlAudioOutput::onPullConverted : &SdlAudioOutput::onPull;
    wanted.userdata = this;

    // No changes allowed: SDL converts to whatever the device obtained.
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ != 0) {
        lost_ = false;
    }
    return device_ != 0;
}

bool SdlAudioOutput::openConverted(const OutputFormat& format)
{
    const SDL_AudioFormat sampleFormat = sdlFormatOf(format.sampleFormat);
    const auto channels = static_cast<Uint8>(format.channels);
    stream_ = SDL_NewAudioStream(sampleFormat, channels, format.sampleRate, sampleFormat, channels, kConvertedRate);
    if (stream_ == nullptr) {
        return false;
    }
    const std::size_t bytesPerFrame = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(sampleFormat) / 8) * channels;
    pullBuffer_.assign(static_cast<std::size_t>(std::max<std::int64_t>(format.bufferFrames, 1)) * bytesPerFrame,
                       std::byte{});
    if (openDevice(kConvertedRate, deviceBufferFrames(kConvertedRate), format)) {
        return true;
    }
    SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    return false;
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
    if (stream_ != nullptr) {
        SDL_FreeAudioStream(stream_);
        stream_ = nullptr;
    }
    pullBuffer_.clear();
    pull_ = nullptr;
    subsystem_.reset();
}

bool SdlAudioOutput::isLost() const
{
    // SDL marks a device it lost as stopped (its removed event says the
    // same, but only to a program that pumps SDL's events); the callback
    // may still be called at the device's pace, into nothing.
    if (device_ != 0 && !lost_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        lost_ = true;
    }
    return lost_;
}

std::string SdlAudioOutput::lostReason() const { return "the sound device was removed or the sound server stopped"; }

void SdlAudioOutput::onPull(void* self, std::uint8_t* stream, int length)
{
    auto* output = static_cast<SdlAudioOutput*>(self);
    output->pull_(std::span<std::byte>(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(length)));
}

void SdlAudioOutput::onPullConverted(void* self, std::uint8_t* stream, int length)
{
    auto* output = static_cast<SdlAudioOutput*>(self);
    // The converter's queue keeps its blocks once it has grown to the
    // steady size, so after the first buffers this no longer allocates.
    while (SDL_AudioStreamAvailable(output->stream_) < length) {
        output->pull_(output->pullBuffer_);
        if (SDL_AudioStreamPut(output->stream_, output->pullBuffer_.data(),
                               static_cast<int>(output->pullBuffer_.size())) != 0) {
            std::memset(stream, 0, static_cast<std::size_t>(length));
            return;
        }
    }
    const int got = SDL_AudioStreamGet(output->stream_, stream, length);
    if (got < length) {
        std::memset(stream + std::max(got, 0), 0, static_cast<std::size_t>(length - std::max(got, 0)));
    }
}

std::unique_ptr<AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

} // namespace hollisk::audio
