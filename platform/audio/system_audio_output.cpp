/*
 * Picks one sound output at open, PulseAudio first with SDL as the fallback, and forwards the
 * later calls to it. While none is open, those calls do nothing or report nothing dropped and
 * nothing lost.
 */
#include "platform/audio/system_audio_output.h"

#include "platform/audio/pulse_audio_output.h"
#include "platform/audio/sdl_audio_output.h"

#include <cstdlib>
#include <string_view>

namespace hollisk::audio {
namespace {

bool sdlDriverChosen()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // "alsa" goes straight to SDL; unset, empty or "pulseaudio" still tries PulseAudio first.
    return driver != nullptr && *driver != '\0' && !std::string_view(driver).starts_with("pulse");
}

} // namespace

void SystemAudioOutput::open(const OutputFormat& format, PullCallback pull)
{
    close();
    if (!sdlDriverChosen()) {
        auto pulse = std::make_unique<PulseAudioOutput>();
        try {
            // Passes a copy of pull, since SDL needs it if this throws NoSoundServer; any other
            // exception leaves open() without trying SDL.
            pulse->open(format, pull);
            active_ = std::move(pulse);
            return;
        } catch (const NoSoundServer&) {
            // No server, or a rate it cannot carry: SDL's turn.
        }
    }
    auto sdl = makeSdlAudioOutput();
    sdl->open(format, std::move(pull));
    // Stored only once opened, so a throw above leaves active_ empty after the close().
    active_ = std::move(sdl);
}

void SystemAudioOutput::start()
{
    if (active_) {
        active_->start();
    }
}

void SystemAudioOutput::pause()
{
    if (active_) {
        active_->pause();
    }
}

void SystemAudioOutput::close()
{
    if (active_) {
        active_->close();
        active_.reset();
    }
}

std::optional<UnplayedDrop> SystemAudioOutput::dropUnplayed()
{
    return active_ ? active_->dropUnplayed() : std::nullopt;
}

bool SystemAudioOutput::isLost() const { return active_ && active_->isLost(); }

std::string SystemAudioOutput::lostReason() const { return active_ ? active_->lostReason() : std::string(); }

std::unique_ptr<AudioOutput> makeSystemAudioOutput() { return std::make_unique<SystemAudioOutput>(); }

} // namespace hollisk::audio
