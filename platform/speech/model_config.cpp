/*
 * Reads a Whisper model's config.json, with its generation_config.json if there is one, into a
 * checked ModelConfig. readModelConfig() fetches the two texts and parseModelConfig() does the
 * rest without touching the disk. Each text goes through a ConfigReader, which keeps the parsed
 * JSON beside its path so that an error can name the file. The dimensions are read first, since
 * the alignment heads are checked against them. The first bad value throws ModelFileError, so a
 * caller never receives a half-filled result.
 */
#include "platform/speech/model_config.h"

#include "platform/speech/model_file_error.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace hollisk::speech {

namespace {

// Far above the largest Whisper (d_model 1280, 32 layers, 51866 tokens); a
// value past these is damage, not a model, and would size buffers wildly.
constexpr int kMaxWidth = 8192;
constexpr int kMaxLayers = 256;
constexpr int kMaxVocabulary = 1 << 20;
constexpr int kMaxPositions = 1 << 16;

// Nothing means that the file could not be opened; an empty file gives an empty string. For
// config.json that string then fails as invalid JSON, while for generation_config.json it counts
// as no file.
std::optional<std::string> readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Once constructed, a reader holds a JSON object, so its users can look up keys without checking
// the type of the whole again.
class ConfigReader {
public:
    ConfigReader(std::string_view text, std::filesystem::path path) : path_(std::move(path))
    {
        // With exceptions off, a syntax error comes back as a discarded value, and the user gets
        // fail()'s sentence instead of the library's message.
        json_ = nlohmann::json::parse(text, nullptr, false);
        if (json_.is_discarded() || !json_.is_object()) {
            fail("is not valid JSON");
        }
    }

    const nlohmann::json& json() const noexcept { return json_; }

    // Reads a required whole number within [low, high], both ends included. A missing key and a
    // number written as 1280.0 are both refused.
    int integer(const char* key, int low, int high) const
    {
        const auto found = json_.find(key);
        if (found == json_.end()) {
            fail(std::string("has no ") + key);
        }
        // Compared at 64 bits before the value is narrowed: 4294967297 would otherwise turn into 1
        // on the way to int and pass.
        if (!found->is_number_integer() || found->get<std::int64_t>() < low || found->get<std::int64_t>() > high) {
            fail(std::string("has a ") + key + " that is not a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
        }
        return found->get<int>();
    }

    // `why` continues the sentence, so it begins with a verb: "is not valid JSON" gives "The
    // model's config.json in /models/a is not valid JSON." As the function never returns, the
    // checks that call it need no else branch.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw ModelFileError("The model's " + path_.filename().string() + " in " + path_.parent_path().string() + " " +
                             why + ".");
    }

private:
    std::filesystem::path path_;
    nlohmann::json json_;
};

std::vector<AlignmentHead> parseAlignmentHeads(const ConfigReader& generation, const ModelDimensions& dimensions)
{
    std::vector<AlignmentHead> heads;
    const auto found = generation.json().find("alignment_heads");
    // Alignment heads are optional: an absent key or a null gives an empty list, and only a value
    // of another type is an error.
    if (found == generation.json().end() || found->is_null()) {
        return heads;
    }
    if (!found->is_array()) {
        generation.fail("has alignment_heads that are not a list");
    }
    for (const auto& pair : *found) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer()) {
            generation.fail("has an alignment head that is not a [layer, head] pair");
        }
        const auto layer = pair[0].get<std::int64_t>();
        const auto head = pair[1].get<std::int64_t>();
        // Indices count from 0: with 6 decoder layers and 8 heads, [5, 7] is the last valid pair
        // and [6, 0] is refused. The check comes before the casts to int below, which therefore
        // lose nothing.
        if (layer < 0 || layer >= dimensions.decoderLayers || head < 0 || head >= dimensions.heads) {
            generation.fail("names alignment head [" + std::to_string(layer) + ", " + std::to_string(head) +
                            "], which the decoder does not have");
        }
        heads.push_back({static_cast<int>(layer), static_cast<int>(head)});
    }
    return heads;
}

} // namespace

ModelConfig parseModelConfig(std::string_view config, std::string_view generationConfig,
                             const std::filesystem::path& source)
{
    const ConfigReader reader(config, source / "config.json");
    // A config without a model_type is accepted; only one that names something else is refused.
    // The activation function below is treated the same way.
    if (const auto type = reader.json().find("model_type");
        type != reader.json().end() && (!type->is_string() || type->get<std::string>() != "whisper")) {
        reader.fail("is not of a Whisper model");
    }
    if (const auto activation = reader.json().find("activation_function");
        activation != reader.json().end() && (!activation->is_string() || activation->get<std::string>() != "gelu")) {
        reader.fail("names an activation function other than gelu");
    }

    ModelConfig result;
    ModelDimensions& dimensions = result.dimensions;
    dimensions.width = reader.integer("d_model", 1, kMaxWidth);
    dimensions.encoderLayers = reader.integer("encoder_layers", 1, kMaxLayers);
    dimensions.decoderLayers = reader.integer("decoder_layers", 1, kMaxLayers);
    dimensions.heads = reader.integer("encoder_attention_heads", 1, kMaxWidth);
    // ModelDimensions has one number of heads for both halves of the model, so a decoder that
    // states its own must agree. If it states none, the encoder's number stands for both.
    if (reader.json().contains("decoder_attention_heads") &&
        reader.integer("decoder_attention_heads", 1, kMaxWidth) != dimensions.heads) {
        reader.fail("gives the encoder and the decoder different numbers of heads");
    }
    // Each head takes an equal share of the width: 1280 over 20 heads is 64 each, while 24 heads
    // would leave a remainder of 8.
    if (dimensions.width % dimensions.heads != 0) {
        reader.fail("has a d_model that its heads do not divide");
    }
    dimensions.melBins = reader.integer("num_mel_bins", 1, 512);
    dimensions.vocabulary = reader.integer("vocab_size", 1, kMaxVocabulary);
    dimensions.audioContext = reader.integer("max_source_positions", 1, kMaxPositions);
    dimensions.textContext = reader.integer("max_target_positions", 1, kMaxPositions);
    // The feed-forward layers may be wider than the model, so their bound is four times kMaxWidth,
    // 32768. As with the heads, one value serves the encoder and the decoder.
    result.feedForwardWidth = reader.integer("encoder_ffn_dim", 1, 4 * kMaxWidth);
    if (reader.json().contains("decoder_ffn_dim") &&
        reader.integer("decoder_ffn_dim", 1, 4 * kMaxWidth) != result.feedForwardWidth) {
        reader.fail("gives the encoder and the decoder different feed-forward widths");
    }
    // Without the key, the flag keeps the value ModelConfig starts with.
    if (const auto scale = reader.json().find("scale_embedding"); scale != reader.json().end()) {
        if (!scale->is_boolean()) {
            reader.fail("has a scale_embedding that is not true or false");
        }
        result.scaleEmbedding = scale->get<bool>();
    }

    // Empty text stands for a model without the file, so the parser, which would refuse it, is not
    // run.
    if (!generationConfig.empty()) {
        const ConfigReader generation(generationConfig, source / "generation_config.json");
        result.alignmentHeads = parseAlignmentHeads(generation, dimensions);
    }
    return result;
}

ModelConfig readModelConfig(const std::filesystem::path& folder)
{
    const auto config = readText(folder / "config.json");
    // Only config.json is required, because the dimensions have no fallback. A
    // generation_config.json that cannot be opened is passed on as empty text.
    if (!config) {
        throw ModelFileError("The model in " + folder.string() + " has no readable config.json.");
    }
    const auto generation = readText(folder / "generation_config.json");
    return parseModelConfig(*config, generation.value_or(std::string()), folder);
}

} // namespace hollisk::speech
