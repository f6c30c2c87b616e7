/*
 * Decides whether a recording's rate, channels and length can be played, and words the answer. An
 * empty string means yes; otherwise the first bound broken, in the order rate, channels, length,
 * gives the text.
 */
#include "platform/audio/readers/recording_bounds.h"

#include "platform/audio/readers/frame_time.h"

#include <cstdio>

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
    // The rate is checked by now, so the conversion to milliseconds never gets a rate of 0.
    // 2147483647 ms is about 24.9 days.
    if (framesToMs(frames, sampleRate) > kMaxLengthMs) {
        return "it is longer than the 24 days this program can address";
    }
    return {};
}

namespace {

std::string seconds(std::int64_t frames, int rate)
{
    char text[32];
    // Divided as double to keep the tenths: 66150 frames at 44100 Hz give "1.5 s".
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / rate);
    return text;
}

} // namespace

std::string cutShortNotice(std::int64_t readable, std::int64_t claimed, int sampleRate, const std::string& source)
{
    return "is cut short: " + seconds(readable, sampleRate) + " of the " + seconds(claimed, sampleRate) + " " + source +
        " gives can be read, and only those play.";
}

} // namespace hollisk::audio
