#pragma once

#include "platform/speech/speech_model.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace hollisk::speech {

// What a checkpoint's generation_config.json says about decoding it: which
// tokens never to write, which not to begin with, how late the first
// timestamp may come, and which cross-attention heads follow the words.
struct GenerationConfig {
    std::vector<AlignmentHead> alignmentHeads;
    std::vector<std::int32_t> suppressTokens;
    std::vector<std::int32_t> beginSuppressTokens;
    // In 0.02 s steps: the first timestamp of a window comes within 1 s.
    int maxInitialTimestampIndex = 50;
    // Nothing when the file does not say; then the vocabulary's size tells.
    std::optional<bool> multilingual;

    // An absent file gives the defaults; a damaged one throws
    // std::runtime_error with a sentence for the user.
    static GenerationConfig fromFolder(const std::filesystem::path& folder);
    static GenerationConfig fromJson(std::string_view text);
};

// Whether a checkpoint reads language tokens: the file's word, or else the
// vocabulary's size (51865 and more for the multilingual checkpoints).
bool isMultilingual(const GenerationConfig& config, const ModelDimensions& dimensions) noexcept;

} // namespace hollisk::speech
