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
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

} // namespace hollisk::testing
