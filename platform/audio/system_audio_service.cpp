#include "platform/audio/wave_audio_device.h"

#include "platform/audio/streaming_wave_device.h"
#include "platform/audio/system_audio_output.h"

namespace hollisk::audio {
namespace {

// Recordings read with libsndfile and played through the system's sound output.
class SystemAudioService final : public WaveAudioService {
public:
    std::unique_ptr<WaveAudioDevice> open(const std::string& path) override
    {
        return openStreamingWaveDevice(path, &makeSystemAudioOutput);
    }
};

} // namespace

std::unique_ptr<WaveAudioService> makeSystemAudioService() { return std::make_unique<SystemAudioService>(); }

} // namespace hollisk::audio
