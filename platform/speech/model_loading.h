#pragma once

#include "platform/speech/speech_model.h"
#include "platform/speech/transcriber.h"

#include <filesystem>
#include <memory>

namespace hollisk::speech {

// The Whisper engine's two entry points, defined with the engine itself.
// Both read a checkpoint's folder (config.json, model.safetensors,
// preprocessor_config.json) and throw std::runtime_error with one sentence
// for the user when it is missing or damaged.

// The encoder and decoder, computing on up to `threads` threads.
std::unique_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path& folder, int threads);

// The log-mel front end the checkpoint was trained with (melBins rows).
LogMelFunction loadLogMel(const std::filesystem::path& folder, int melBins);

} // namespace hollisk::speech
