#pragma once

#include "platform/audio/audio_output.h"

#include <cstdint>
#include <memory>
#include <optional>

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

private:
    static void onPull(void* self, std::uint8_t* stream, int length);

    std::optional<SdlAudioSubsystem> subsystem_;
    std::uint32_t device_ = 0;
    PullCallback pull_;
};

std::unique_ptr<AudioOutput> makeSdlAudioOutput();

} // namespace hollisk::audio
