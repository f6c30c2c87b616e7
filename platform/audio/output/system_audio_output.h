#pragma once

#include "platform/audio/output/audio_output.h"

#include <functional>
#include <memory>
#include <string>

namespace hollisk::audio {

// The output the program plays through. A PulseAudio server, which nearly
// every Linux desktop runs (PipeWire's included), gets the stream directly,
// so the output decides how much the server holds and how often it wakes.
// Without one, SDL picks whatever driver it finds. SDL_AUDIODRIVER naming a
// driver other than PulseAudio goes straight to SDL.
class SystemAudioOutput final : public AudioOutput {
public:
    void open(const OutputFormat& format, PullCallback pull) override;
    void start() override;
    void pause() override;
    void close() override;
    bool isLost() const override;
    std::string lostReason() const override;
    std::optional<UnplayedDrop> dropUnplayed() override;
    void queueAfterDrop(const std::function<void()>& queue) override;

private:
    std::unique_ptr<AudioOutput> active_;
};

std::unique_ptr<AudioOutput> makeSystemAudioOutput();

} // namespace hollisk::audio
