// The encoder and decoder: on a small synthetic checkpoint, the key/value
// cache against decoding all at once, a team of threads against one, and
// damaged checkpoints refused; with whisper-tiny from the hub, the encoder's
// output, the logits of each greedy step and the alignment heads' weights
// against transformers' (fixtures/whisper_tiny_reference.json, written by
// make_reference.py).
#include "platform/speech/log_mel.h"
#include "platform/speech/model_file_error.h"
#include "platform/speech/whisper_model.h"
#include "tests/platform/speech/speech_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>

using hollisk::speech::AlignmentHead;
using hollisk::speech::LogMelSpectrogram;
using hollisk::speech::ModelFileError;
using hollisk::speech::WhisperModel;
using namespace hollisk::speech::testing;

namespace {

// The generator is seeded by the caller alone, so one seed gives the same values again within a
// run. The tests that encode window(2) twice or feed one window to two models depend on that.
std::vector<float> randomFeatures(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& value : values) {
        value = uniform(random);
    }
    return values;
}

// Takes the values out of the span into a vector, so that a result can still be compared after the
// model has been called again.
std::vector<float> copied(std::span<const float> values) { return {values.begin(), values.end()}; }

// Compares with an absolute tolerance and stops at the first value outside it. The sizes are
// asserted first, so the loop cannot index past `expected`. A failed ASSERT returns from this
// helper only; the calling test goes on.
void expectNear(std::span<const float> actual, std::span<const float> expected, float tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
    }
}

// Writes a new checkpoint into a folder of its own before each test. The tests take their bounds
// from the same `checkpoint_` that the files were written from, so changing its dimensions changes
// the expectations with it.
class SyntheticModelTest : public ::testing::Test {
protected:
    void SetUp() override { writeSyntheticCheckpoint(folder_.path(), checkpoint_); }

    // An input window has two mel frames for each position of the audio context, because Whisper's
    // convolutions halve the number of frames.
    std::vector<float> window(unsigned seed) const
    {
        return randomFeatures(static_cast<std::size_t>(checkpoint_.melBins * 2 * checkpoint_.audioContext), seed);
    }

    TemporaryFolder folder_;
    SyntheticCheckpoint checkpoint_;
};

} // namespace

TEST_F(SyntheticModelTest, CachedStepsGiveTheLogitsOfTheWholeSequenceAtOnce)
{
    const std::vector<std::int32_t> tokens = {3, 17, 0, 9, 9, 19, 4};
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        WhisperModel model(folder_.path(), threads);
        model.encode(window(1));
        // The copy has to outlast the four single-token decodes below, which run on the same
        // model.
        const auto whole = copied(model.decode(tokens));
        const auto wholeWeights = model.alignmentWeights(model.config().alignmentHeads);

        // A prompt of three, then one token a step.
        model.resetDecoder();
        // With seven tokens, this call takes positions 0 to 2 and the loop takes 3 to 6. The
        // window is not encoded again, so resetDecoder() must drop the tokens but keep the
        // encoder's output.
        model.decode(std::span(tokens).first(3));
        std::vector<float> stepped;
        for (std::size_t i = 3; i < tokens.size(); ++i) {
            stepped = copied(model.decode(std::span(tokens).subspan(i, 1)));
        }
        // Only the logits after the last token are compared. The weights below cover all seven
        // tokens, so they also show that the rows gathered over five calls equal those of a single
        // call.
        expectNear(stepped, whole, 1e-5f);
        expectNear(model.alignmentWeights(model.config().alignmentHeads), wholeWeights, 1e-6f);

        // Each kept row is a distribution over the window's frames.
        const auto audio = static_cast<std::size_t>(checkpoint_.audioContext);
        // The weights are laid out by head, then token, then frame. Dividing by the frames alone
        // lets one loop visit the rows of all heads.
        ASSERT_EQ(wholeWeights.size(), model.config().alignmentHeads.size() * tokens.size() * audio);
        for (std::size_t row = 0; row < wholeWeights.size() / audio; ++row) {
            float sum = 0;
            for (std::size_t k = 0; k < audio; ++k) {
                sum += wholeWeights[row * audio + k];
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
        }
    }
}

TEST_F(SyntheticModelTest, ATeamOfThreadsComputesWhatOneDoes)
{
    WhisperModel one(folder_.path(), 1);
    WhisperModel four(folder_.path(), 4);
    const std::vector<std::int32_t> prompt = {1, 2, 3};
    // The second seed runs on the same two models, so state or threads left over from the first
    // window would show as a difference.
    for (const unsigned seed : {5u, 6u}) {
        one.encode(window(seed));
        four.encode(window(seed));
        expectNear(four.encoderOutput(), one.encoderOutput(), 1e-5f);
        expectNear(four.decode(prompt), one.decode(prompt), 1e-4f);
    }
}

TEST_F(SyntheticModelTest, ANewWindowForgetsTheLastOnesTokens)
{
    WhisperModel model(folder_.path());
    const std::vector<std::int32_t> tokens = {4, 5};
    model.encode(window(2));
    const auto first = copied(model.decode(tokens));
    // Were the first two tokens still held, the decode below would start at position 2 and the
    // weights would have four rows a head instead of two.
    model.encode(window(3));
    model.encode(window(2));
    expectNear(model.decode(tokens), first, 1e-6f);
    EXPECT_EQ(model.alignmentWeights(model.config().alignmentHeads).size(),
              model.config().alignmentHeads.size() * tokens.size() *
                  static_cast<std::size_t>(checkpoint_.audioContext));
}

TEST_F(SyntheticModelTest, RefusesCallsOutsideItsBounds)
{
    WhisperModel model(folder_.path());
    const std::vector<std::int32_t> token = {1};
    // The other three standard exceptions expected here derive from std::logic_error, so this
    // check would accept them too.
    EXPECT_THROW(model.decode(token), std::logic_error); // no window yet
    EXPECT_THROW(model.encode(std::vector<float>(5)), std::invalid_argument);
    model.encode(window(4));
    // Token ids run from 0 to vocabulary - 1, so the vocabulary's size is the first id out of
    // range.
    EXPECT_THROW(model.decode(std::vector<std::int32_t>{checkpoint_.vocabulary}), std::out_of_range);
    EXPECT_THROW(model.decode(std::vector<std::int32_t>{-1}), std::out_of_range);
    EXPECT_THROW(model.decode({}), std::invalid_argument);
    // The refused calls must leave no token behind: the decode after this one fills the text
    // context exactly, and a single leftover token would make it too long.
    EXPECT_THROW(model.decode(std::vector<std::int32_t>(static_cast<std::size_t>(checkpoint_.textContext) + 1, 1)),
                 std::length_error);
    // The whole text context fits.
    EXPECT_NO_THROW(model.decode(std::vector<std::int32_t>(static_cast<std::size_t>(checkpoint_.textContext), 1)));

    const AlignmentHead notKept[] = {{0, 0}};
    EXPECT_THROW(model.alignmentWeights(notKept), std::invalid_argument);
    // The text context is full at this point, yet the next decode must succeed and give a single
    // row. Choosing the heads therefore has to start the decoder afresh as well.
    model.keepAlignmentHeads(notKept);
    model.decode(token);
    EXPECT_EQ(model.alignmentWeights(notKept).size(), static_cast<std::size_t>(checkpoint_.audioContext));
    // Layers count from 0, so the number of layers is the first index that does not exist.
    const AlignmentHead missing[] = {{checkpoint_.layers, 0}};
    EXPECT_THROW(model.keepAlignmentHeads(missing), std::invalid_argument);
}

TEST(WhisperModelFilesTest, RefusesADamagedCheckpointNamingWhatIsWrong)
{
    const struct Case {
        const char* what;
        std::string missingTensor;
        std::string misshapenTensor;
        std::string damage; // "truncate" cuts the weights' file short, "remove" removes it
        // A part of the error's message, searched for as a substring, so the rest of the wording
        // may change freely.
        const char* expected;
    } cases[] = {
        {"a tensor missing", "model.decoder.layers.1.fc2.bias", "", "",
         "has no tensor model.decoder.layers.1.fc2.bias"},
        {"a tensor of another shape", "", "model.encoder.conv1.weight", "", "of shape [8, 4, 2]"},
        {"the weights cut short", "", "", "truncate", "cut short"},
        {"no weights", "", "", "remove", "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder folder;
        SyntheticCheckpoint checkpoint;
        checkpoint.missingTensor = c.missingTensor;
        checkpoint.misshapenTensor = c.misshapenTensor;
        writeSyntheticCheckpoint(folder.path(), checkpoint);
        const auto weights = folder.path() / "model.safetensors";
        if (c.damage == "truncate") {
            // A safetensors file has its table of names and shapes at the front. Cutting the end
            // leaves that table readable, while it promises more bytes than the file still has.
            std::filesystem::resize_file(weights, std::filesystem::file_size(weights) - 100);
        } else if (c.damage == "remove") {
            std::filesystem::remove(weights);
        }
        // A try block instead of EXPECT_THROW, because the message is checked too. An exception of
        // another type is not caught here and fails the test.
        try {
            WhisperModel model(folder.path());
            ADD_FAILURE() << "loaded";
        } catch (const ModelFileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

TEST(WhisperTinyTest, MatchesTheReferenceOnSpeech)
{
    std::string whyNot;
    const auto folder = hubModel("openai/whisper-tiny", whyNot);
    if (folder.empty()) {
        GTEST_SKIP() << whyNot;
    }
    std::ifstream in(fixturePath("whisper_tiny_reference.json"));
    const nlohmann::json reference = nlohmann::json::parse(in);
    const LogMelSpectrogram mel(80);
    const auto features = mel.compute(fixtureSamples("this_is_a_test.s16"));

    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        WhisperModel model(folder, threads);
        // Fatal, because the loops at the end index the reference by the model's own heads.
        ASSERT_EQ(model.config().alignmentHeads.size(), reference["alignment_heads"].size());
        model.encode(features);
        const auto encoded = model.encoderOutput();
        const auto width = static_cast<std::size_t>(model.dimensions().width);
        for (std::size_t r = 0; r < reference["encoder_rows"].size(); ++r) {
            const std::size_t row = reference["encoder_rows"][r];
            for (std::size_t c = 0; c < 8; ++c) {
                // The encoder's output is stored row after row, `width` values each; the reference
                // is compared on the first eight columns of the chosen rows.
                EXPECT_NEAR(encoded[row * width + c], reference["encoder"][r][c].get<float>(), 5e-4f)
                    << "row " << row << " column " << c;
            }
        }

        std::vector<std::int32_t> tokens = reference["prompt"];
        std::span<const float> logits = model.decode(tokens);
        std::vector<std::int32_t> greedy;
        for (const auto& step : reference["steps"]) {
            // JSON object keys are strings, so each token id is turned back into a number to index
            // the logits.
            for (const auto& [token, value] : step["logits"].items()) {
                EXPECT_NEAR(logits[std::stoul(token)], value.get<float>(), 1e-3f) << "token " << token;
            }
            const auto best =
                static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            greedy.push_back(best);
            // The reference's token is fed, not the model's own choice. One wrong choice then
            // shows up in `greedy` without putting every later step on a different text.
            tokens.push_back(step["argmax"]);
            // The earlier tokens are already in the decoder's cache, so only the new one is
            // passed.
            logits = model.decode(std::span(tokens).last(1));
        }
        std::vector<std::int32_t> expected;
        for (const auto& step : reference["steps"]) {
            expected.push_back(step["argmax"]);
        }
        EXPECT_EQ(greedy, expected);

        // The weights of the last token of each step, in each alignment head,
        // over the first frames (where the speech is).
        const auto weights = model.alignmentWeights(model.config().alignmentHeads);
        const auto audio = static_cast<std::size_t>(model.dimensions().audioContext);
        // Every step's token was fed, the last one's included, so each head has prompt + steps
        // rows. That count is the stride from one head to the next.
        const std::size_t fed = tokens.size();
        const std::size_t prompt = reference["prompt"].size();
        for (std::size_t s = 0; s < reference["steps"].size(); ++s) {
            // Step s was predicted from the token before it. With a prompt of 4, step 0 reads row
            // 3, the prompt's last, and step 1 reads row 4. The row of the last token fed is not
            // compared.
            const std::size_t row = prompt - 1 + s;
            for (std::size_t h = 0; h < model.config().alignmentHeads.size(); ++h) {
                for (std::size_t f = 0; f < reference["alignment_frames"].size(); ++f) {
                    const std::size_t frame = reference["alignment_frames"][f];
                    EXPECT_NEAR(weights[(h * fed + row) * audio + frame],
                                reference["steps"][s]["alignment"][h][f].get<float>(), 1e-4f)
                        << "step " << s << " head " << h << " frame " << frame;
                }
            }
        }
    }
}
