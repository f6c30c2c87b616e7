#include "platform/audio/readers/recording_bounds.h"

#include "platform/audio/readers/frame_time.h"

namespace hollisk::audio {

std::string outOfBounds(int sampleRate, int channels, std::int64_t frames)
{
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        return "its sample rate of " + std::to_string(sampleRate) +
            " Hz is outside the 1 kHz to 768 kHz this program plays";
    }
    if (channels > kMaxChannels) {
        return "it has " + std::to_string(channels) + " channels, more than the " + std::to_string(kMaxChannels) +
            " this program plays";
    }
    if (framesToMs(frames, sampleRate) > kMaxLengthMs) {
        return "it is longer than the 24 days this program can address";
    }
    return {};
}

} // namespace hollisk::audio
