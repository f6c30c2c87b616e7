/*
 * Plays through one output at a time, chosen afresh by each open(): PulseAudio first, then SDL if
 * no server answers or the server cannot carry the rate. The other methods pass their call to the
 * chosen output, or do nothing much while there is none. The choice becomes active only once its
 * open() has returned, so a failed open leaves no output behind.
 */
#include "platform/audio/output/system_audio_output.h"

#include "platform/audio/output/pulse_audio_output.h"
#include "platform/audio/output/sdl_audio_output.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace hollisk::audio {
namespace {

// An unset or empty variable counts as no choice: "alsa" gives true and skips PulseAudio,
// "pulseaudio" gives false.
bool sdlDriverChosen()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver != nullptr && *driver != '\0' && !std::string_view(driver).starts_with("pulse");
}

// SDL's reason without the output's own words in front of it.
std::string withoutPrefix(std::string_view message)
{
    constexpr std::string_view prefix = "No sound output is available: ";
    if (message.starts_with(prefix)) {
        message.remove_prefix(prefix.size());
    }
    return std::string(message);
}

} // namespace

void SystemAudioOutput::open(const OutputFormat& format, PullCallback pull)
{
    close();
    bool noServer = false;
    if (!sdlDriverChosen()) {
        auto pulse = std::make_unique<PulseAudioOutput>();
        try {
            // A copy of the callback goes in here, because SDL still needs the original if this
            // attempt throws. Exceptions other than the two caught below leave open() without SDL
            // being tried.
            pulse->open(format, pull);
            active_ = std::move(pulse);
            return;
        } catch (const NoServerAnswered&) {
            noServer = true;
        } catch (const NoSoundServer&) {
            // A rate it cannot carry: SDL's turn.
        }
    }
    auto sdl = makeSdlAudioOutput();
    try {
        sdl->open(format, std::move(pull));
    } catch (const AudioError& error) {
        if (!noServer) {
            throw;
        }
        // What SDL tried last (ALSA, most often) is not what the user
        // needs to hear first: nothing at all answered.
        throw AudioError(std::string("No sound output is available: no sound server answered and no sound device "
                                     "could be opened (") +
                         withoutPrefix(error.what()) + ")");
    }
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

void SystemAudioOutput::queueAfterDrop(const std::function<void()>& queue)
{
    if (active_) {
        active_->queueAfterDrop(queue);
    } else {
        // With no output there is nothing to drop or wait for, so the work runs at once instead of
        // being lost.
        queue();
    }
}

bool SystemAudioOutput::isLost() const { return active_ && active_->isLost(); }

std::string SystemAudioOutput::lostReason() const { return active_ ? active_->lostReason() : std::string(); }

std::unique_ptr<AudioOutput> makeSystemAudioOutput() { return std::make_unique<SystemAudioOutput>(); }

} // namespace hollisk::audio
