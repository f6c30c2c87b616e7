#include "platform/audio/wave_audio_device.h"

#include "platform/audio/output/system_audio_output.h"
#include "platform/audio/stream/streaming_wave_device.h"

#include <mutex>

namespace hollisk::audio {
namespace {

// Recordings read by libsndfile or FFmpeg, and played through the system's
// sound output.
class SystemAudioService final : public WaveAudioService {
public:
    std::unique_ptr<WaveAudioDevice> open(const std::string& path) override
    {
        // libsndfile keeps the error of a failed open in one global, so
        // opens on different threads take turns. A device's own threads
        // only read and seek its file, which touches nothing shared.
        const std::lock_guard turn(opening_);
        return openStreamingWaveDevice(path, &makeSystemAudioOutput);
    }

    // Reading the header, and the end of a file cut short, touches nothing
    // of the GUI; the device starts its reader thread itself and opens the
    // sound output only at the first play, on the GUI thread.
    bool OpensOnAnyThread() const override { return true; }

private:
    std::mutex opening_;
};

} // namespace

std::unique_ptr<WaveAudioService> makeSystemAudioService() { return std::make_unique<SystemAudioService>(); }

} // namespace hollisk::audio
