// A checkpoint's config.json and generation_config.json: the sizes and
// alignment heads read, and a table of broken or foreign configs refused
// with a sentence that names the file.
#include "platform/speech/model_config.h"
#include "platform/speech/model_file_error.h"
#include "tests/platform/speech/speech_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using hollisk::speech::ModelConfig;
using hollisk::speech::ModelFileError;
using hollisk::speech::parseModelConfig;
using hollisk::speech::readModelConfig;
using namespace hollisk::speech::testing;

namespace {

// whisper-base's sizes, as its config.json gives them (with some of its other keys).
nlohmann::json baseConfig()
{
    // A config that is accepted as it stands, so that each broken case below differs from it in
    // one key. The width of 512 splits evenly over 8 heads, 64 each.
    return {{"model_type", "whisper"},      {"activation_function", "gelu"}, {"d_model", 512},
            {"encoder_layers", 6},          {"decoder_layers", 6},           {"encoder_attention_heads", 8},
            {"decoder_attention_heads", 8}, {"encoder_ffn_dim", 2048},       {"decoder_ffn_dim", 2048},
            {"num_mel_bins", 80},           {"vocab_size", 51865},           {"max_source_positions", 1500},
            {"max_target_positions", 448},  {"scale_embedding", false},      {"torch_dtype", "float32"},
            {"suppress_tokens", {1, 2, 7}}};
}

// Returns the refusal's message, or an empty string if the config was accepted. The callers search
// the result for a file name, so an accepted config fails the test. An exception of another type
// is not caught and fails it too.
std::string errorParsing(const std::string& config, const std::string& generation)
{
    try {
        // The folder only serves the message here: the configs come in as text, and nothing has to
        // exist at that path.
        parseModelConfig(config, generation, "/models/base");
    } catch (const ModelFileError& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(ModelConfigTest, ReadsSizesAndAlignmentHeads)
{
    const TemporaryFolder folder;
    writeText(folder.path() / "config.json", baseConfig().dump());
    // Each pair is a layer and a head within it, both counted from zero. With 6 layers and 8
    // heads, [5, 7] is the last pair allowed, so the upper edge is covered from the valid side.
    writeText(folder.path() / "generation_config.json",
              R"({"alignment_heads": [[3, 1], [4, 2], [5, 7]], "begin_suppress_tokens": [220, 50257]})");
    const ModelConfig config = readModelConfig(folder.path());
    EXPECT_EQ(config.dimensions.width, 512);
    EXPECT_EQ(config.dimensions.encoderLayers, 6);
    EXPECT_EQ(config.dimensions.decoderLayers, 6);
    // The file gives the encoder's and the decoder's heads separately, but the config keeps one
    // number; that is why differing counts are refused in the table below.
    EXPECT_EQ(config.dimensions.heads, 8);
    EXPECT_EQ(config.dimensions.melBins, 80);
    EXPECT_EQ(config.dimensions.vocabulary, 51865);
    EXPECT_EQ(config.dimensions.audioContext, 1500);
    EXPECT_EQ(config.dimensions.textContext, 448);
    EXPECT_EQ(config.feedForwardWidth, 2048);
    EXPECT_FALSE(config.scaleEmbedding);
    // Stops here if the count is wrong, as the next lines index the list.
    ASSERT_EQ(config.alignmentHeads.size(), 3u);
    EXPECT_EQ(config.alignmentHeads[2].layer, 5);
    EXPECT_EQ(config.alignmentHeads[2].head, 7);

    // Without a generation config (some fine-tuned checkpoints), no heads.
    std::filesystem::remove(folder.path() / "generation_config.json");
    // config.json is still in place, so only the absence of the second file is tried, and it is no
    // error.
    EXPECT_TRUE(readModelConfig(folder.path()).alignmentHeads.empty());
}

TEST(ModelConfigTest, RefusesBrokenOrForeignConfigsNamingTheFile)
{
    // A null value stands for removing the key, which is how the case without d_model is made.
    // Each call starts from a fresh valid config, so changes do not add up.
    const auto changed = [](const char* key, nlohmann::json value) {
        auto config = baseConfig();
        if (value.is_null()) {
            config.erase(key);
        } else {
            config[key] = std::move(value);
        }
        return config.dump();
    };
    const std::string good = baseConfig().dump();
    // The configs come first, then the generation configs, which are paired with a valid config so
    // that only they can be at fault. Several cases sit just past a limit: layer 6 where the last
    // is 5, head 8 where the last is 7. Four decoder heads would divide 512, so that case fails
    // only for differing from the encoder's 8. A vocabulary of 2^40 does not fit 32 bits, so it
    // must be checked before it is narrowed.
    const struct Case {
        const char* what;
        std::string config;
        std::string generation;
        const char* file; // named in the error
    } cases[] = {
        {"config not JSON", "{\"d_model\": ", "", "config.json"},
        {"config a list", "[512]", "", "config.json"},
        {"another architecture", changed("model_type", "bert"), "", "config.json"},
        {"another activation", changed("activation_function", "relu"), "", "config.json"},
        {"no d_model", changed("d_model", nullptr), "", "config.json"},
        {"d_model a string", changed("d_model", "512"), "", "config.json"},
        {"d_model a fraction", changed("d_model", 512.5), "", "config.json"},
        {"no layers", changed("encoder_layers", 0), "", "config.json"},
        {"vocabulary beyond reason", changed("vocab_size", 1LL << 40), "", "config.json"},
        {"heads not dividing the width", changed("encoder_attention_heads", 7), "", "config.json"},
        {"heads differing", changed("decoder_attention_heads", 4), "", "config.json"},
        {"scale_embedding a number", changed("scale_embedding", 1), "", "config.json"},
        {"generation config not JSON", good, "{", "generation_config.json"},
        {"alignment heads not a list", good, R"({"alignment_heads": 3})", "generation_config.json"},
        {"alignment head a triple", good, R"({"alignment_heads": [[1, 2, 3]]})", "generation_config.json"},
        {"alignment head past the layers", good, R"({"alignment_heads": [[6, 0]]})", "generation_config.json"},
        {"alignment head past the heads", good, R"({"alignment_heads": [[5, 8]]})", "generation_config.json"},
        {"alignment head negative", good, R"({"alignment_heads": [[-1, 0]]})", "generation_config.json"},
    };
    for (const Case& c : cases) {
        // The rounds look alike in the output, so the trace adds the case's description to a
        // failure.
        SCOPED_TRACE(c.what);
        const std::string error = errorParsing(c.config, c.generation);
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        // The folder has to be named as well, since several checkpoints may lie side by side under
        // the same file names.
        EXPECT_NE(error.find("/models/base"), std::string::npos) << error;
    }

    const TemporaryFolder empty;
    // Unlike the generation config, config.json is required: an empty folder is refused.
    EXPECT_THROW(readModelConfig(empty.path()), ModelFileError);
}
