#pragma once

#include "platform/speech/speech_model.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace hollisk::speech {

// What the engine needs to know of a checkpoint before reading its weights:
// its sizes from config.json, and from generation_config.json the
// cross-attention heads that time its words.
struct ModelConfig {
    ModelDimensions dimensions;
    int feedForwardWidth = 1536; // encoder_ffn_dim, decoder_ffn_dim
    bool scaleEmbedding = false; // token embeddings times sqrt(d_model)
    std::vector<AlignmentHead> alignmentHeads;
};

// Reads both files of a checkpoint's folder; a folder without
// generation_config.json gives no alignment heads. Throws ModelFileError
// naming the file for a missing config.json, JSON that does not parse, a
// value missing, of the wrong kind or out of bounds, or an architecture this
// engine does not run.
ModelConfig readModelConfig(const std::filesystem::path& folder);

// The same from the files' texts (`generationConfig` may be empty); `source`
// names them in errors.
ModelConfig parseModelConfig(std::string_view config, std::string_view generationConfig,
                             const std::filesystem::path& source);

} // namespace hollisk::speech
