#include "platform/speech/model_loading.h"

#include <stdexcept>

// Stands in for the Whisper engine until it is built in: each entry point
// says that this build cannot draft. Removed when the engine's own
// definitions come.
namespace hollisk::speech {

std::unique_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path&, int)
{
    throw std::runtime_error("This build of the program has no speech engine to draft with.");
}

LogMelFunction loadLogMel(const std::filesystem::path&, int)
{
    throw std::runtime_error("This build of the program has no speech engine to draft with.");
}

} // namespace hollisk::speech
