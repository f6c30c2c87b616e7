#pragma once

#include "platform/audio/output/audio_output.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _SDL_AudioStream; // SDL_AudioStream
using SDL_AudioStream = _SDL_AudioStream;

namespace hollisk::audio {

// Holds SDL's audio subsystem initialised for as long as it lives. SDL counts
// the holders, so each output can hold its own.
class SdlAudioSubsystem {
public:
    // Throws AudioError with SDL's reason when no audio driver can start.
    SdlAudioSubsystem();
    ~SdlAudioSubsystem();

    SdlAudioSubsystem(SdlAudioSubsystem&& other) noexcept;
    SdlAudioSubsystem& operator=(SdlAudioSubsystem&& other) noexcept;
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

private:
    bool held_ = true;
};

// The sound output through an SDL audio device with a pull callback. The
// driver is SDL's choice (it reads SDL_AUDIODRIVER itself).
class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput() = default;
    ~SdlAudioOutput() override;

    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    void open(const OutputFormat& format, PullCallback pull) override;
    void start() override;
    void pause() override;
    void close() override;
    bool isLost() const override;
    std::string lostReason() const override;

private:
    // Rates played as they are: up to PulseAudio's ceiling, and down to where
    // SDL's converter would delay the sound (it holds back 512 frames of the
    // recording's rate when it raises the rate). Others go to kConvertedRate.
    static constexpr int kLowestCommonRate = 1000;
    static constexpr int kHighestCommonRate = 384000;
    static constexpr int kConvertedRate = 48000;

    bool openDevice(int rate, std::int64_t bufferFrames, const OutputFormat& format);
    bool openConverted(const OutputFormat& format);
    static void onPull(void* self, std::uint8_t* stream, int length);
    static void onPullConverted(void* self, std::uint8_t* stream, int length);

    std::optional<SdlAudioSubsystem> subsystem_;
    std::uint32_t device_ = 0;
    PullCallback pull_;
    // While converting: SDL's converter and one pull of the recording's
    // frames, both used by SDL's audio thread only.
    SDL_AudioStream* stream_ = nullptr;
    std::vector<std::byte> pullBuffer_;
    mutable bool lost_ = false;
};

std::unique_ptr<AudioOutput> makeSdlAudioOutput();

} // namespace hollisk::audio
