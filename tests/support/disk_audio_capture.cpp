/*
 * Points SDL's output at a file through environment variables, reads that file back as 16-bit
 * samples, and splits them into runs that rise by one per frame.
 */
#include "tests/support/disk_audio_capture.h"

#include "platform/forms/media_player.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hollisk::testing {

void DiskAudioCapture::Start() const
{
    forms::TMediaPlayer::SetAudioService(nullptr);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
}

std::vector<std::int16_t> DiskAudioCapture::Samples() const
{
    std::ifstream in(path_, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops an odd last byte: 7 bytes give 3 samples.
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    // Nothing may be written yet: no copy from an empty buffer.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

std::vector<Stretch> StretchesOf(const std::vector<std::int16_t>& out, std::size_t shortest)
{
    std::vector<Stretch> stretches;
    std::size_t start = 0;
    // i goes one past the end to close the last stretch. With shortest 2, {5, 6, 7, 8, 20} gives
    // {0, 5, 8}, and the lone 20 is left out.
    for (std::size_t i = 1; i <= out.size(); ++i) {
        if (i < out.size() && out[i] == out[i - 1] + 1)
            continue;
        if (i - start > shortest)
            stretches.push_back({start, out[start], out[i - 1]});
        start = i;
    }
    return stretches;
}

} // namespace hollisk::testing
