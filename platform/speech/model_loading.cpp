#include "platform/speech/model_loading.h"

#include "platform/speech/log_mel.h"
#include "platform/speech/whisper_model.h"

namespace hollisk::speech {

std::unique_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path& folder, int threads)
{
    return std::make_unique<WhisperModel>(folder, threads);
}

LogMelFunction loadLogMel(const std::filesystem::path&, int melBins)
{
    // Every Whisper checkpoint shares the front end but for its number of
    // bins; one spectrogram object serves every window of a draft.
    auto spectrogram = std::make_shared<const LogMelSpectrogram>(melBins);
    return [spectrogram](std::span<const float> samples) { return spectrogram->compute(samples); };
}

} // namespace hollisk::speech
