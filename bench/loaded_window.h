#pragma once

#include "platform/audio/wave_audio_device.h"
#include "platform/forms/application.h"

#include <memory>
#include <string>

namespace hollisk::bench {

// The program's two windows, shown, with the recording loaded through the
// Load button as a user would: the file dialog answers with the path, the
// player opens through the given service, and any error box ends the
// benchmark with its text on standard error.
void ShowWindowsWithRecording(forms::TApplication& application, std::shared_ptr<audio::WaveAudioService> service,
                              const std::string& wavPath);

// Destroys the windows again.
void CloseWindows();

} // namespace hollisk::bench
