/*
 * Runs the transcriber against a scripted model and compares the draft with what the script wrote.
 * Each script maps a window's start, the tokens fed so far and the number of the attempt to the
 * next token, so a test decides exactly what is "heard" and when. The fixture holds the
 * vocabulary, dimensions and config that the runs share, and the model records its encoded windows
 * and passes, which show what work was repeated or skipped. The tests at the end call the
 * timestamp rules and the compression ratio directly, without a model.
 */
#include "platform/speech/logit_rules.h"
#include "platform/speech/transcriber.h"
#include "platform/speech/window_decoder.h"
#include "tests/platform/speech/scripted_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace hollisk::speech {
namespace {

using testing::ClockAudio;
using testing::FakeLogMel;
using testing::MakeSmallVocabulary;
using testing::ScriptedModel;
using testing::SmallVocabulary;

class TranscriberTest : public ::testing::Test {
protected:
    TranscriberTest()
        : vocabulary(MakeSmallVocabulary({"Ġhello", "Ġworld", "Ġagain", "Ġthe", "Ġend", "."}, {"en", "de"}))
    {
        // Scripts answer with the tokenizer's ids, so the model's vocabulary has to be of the
        // tokenizer's size.
        dimensions.vocabulary = vocabulary.tokenizer.size();
        config.alignmentHeads = {{0, 0}, {0, 1}};
        config.multilingual = true;
    }

    // Words carry the leading space they have in running text, so word("hello") decodes to "
    // hello".
    std::int32_t word(const std::string& text) const { return vocabulary.word("Ġ" + text); }
    // Seconds count from the start of the window, not of the audio: at(1) in the window at 27 s is
    // 28 s in the draft.
    std::int32_t at(double seconds) const { return vocabulary.timestamp(seconds); }
    std::int32_t end() const { return vocabulary.tokenizer.special().endOfText; }

    // Where in `fed` the written tokens begin: after the last
    // <|startoftranscript|> and the language and task after it.
    std::ptrdiff_t writtenSoFar(const std::vector<std::int32_t>& fed) const
    {
        // Searched from the back, so that tokens placed ahead of the opening do not count. For an
        // opening of three tokens and one written token, the reverse distance is 1, the opening 1
        // + 2 = 3, and the result 4 - 3 = 1. A negative result means that the opening is not
        // complete yet, as when only <|startoftranscript|> has been fed.
        const auto start = std::find(fed.rbegin(), fed.rend(), vocabulary.tokenizer.special().startOfTranscript);
        if (start == fed.rend())
            return -1;
        const std::ptrdiff_t opening = fed.rend() - start + 2;
        return static_cast<std::ptrdiff_t>(fed.size()) - opening;
    }

    // A script in which each window (by its start) writes its tokens in turn;
    // `attempts` holds what the window writes at each fallback.
    ScriptedModel::Script script(std::map<double, std::vector<std::vector<std::int32_t>>> windows, float margin = 10)
    {
        // The windows are copied into the script, which outlives this call. The start is looked up
        // as an exact double, so a window that begins anywhere else than the test foresaw gets the
        // end of the text at once and shows up as missing segments.
        return [this, windows, margin](double window, const std::vector<std::int32_t>& fed, int attempt) {
            const auto found = windows.find(window);
            const std::ptrdiff_t position = writtenSoFar(fed);
            if (found == windows.end() || position < 0)
                return ScriptedModel::Step{end(), margin};
            const auto& attempts = found->second;
            // Attempts past the last list repeat it: with a single list, each fallback writes the
            // same tokens again.
            const auto& tokens =
                attempts[std::min<std::size_t>(static_cast<std::size_t>(attempt), attempts.size() - 1)];
            if (position >= static_cast<std::ptrdiff_t>(tokens.size()))
                return ScriptedModel::Step{end(), margin};
            return ScriptedModel::Step{tokens[static_cast<std::size_t>(position)], margin};
        };
    }

    Draft run(ScriptedModel& model, double seconds, TranscribeOptions options = {},
              const std::atomic<bool>* stop = nullptr, const ProgressFunction& progress = {})
    {
        // Naming a language keeps detection out of the tests that are not about it. A test that
        // needs the language left open builds its own transcriber.
        if (options.language.empty())
            options.language = "en";
        Transcriber transcriber(model, vocabulary.tokenizer, config, FakeLogMel);
        ClockAudio audio(seconds);
        return transcriber.transcribe(audio, options, stop, progress);
    }

    SmallVocabulary vocabulary;
    ModelDimensions dimensions;
    GenerationConfig config;
};

TEST_F(TranscriberTest, NextWindowStartsAtTheLastTimestampOfAFinishedPhrase)
{
    ScriptedModel model(
        dimensions,
        script({
            // The phrase after 27.5 s is cut off by the window's end.
            {0.0,
             {{at(0), word("hello"), word("world"), at(2), at(2.5), word("again"), at(27), at(27.5), word("the")}}},
            // A single timestamp at the end: nothing more in this window.
            {27.0, {{at(0), word("the"), word("end"), at(1)}}},
            {57.0, {{at(0), word("hello"), at(1)}}},
        }),
        vocabulary.tokenizer.special().noSpeech);
    TranscribeOptions options;
    options.wordTimestamps = false;
    const Draft draft = run(model, 70, options);

    // The first window closes a phrase at 27 s and opens another at 27.5 s that it cannot finish,
    // so the next window starts at 27 s and hears that phrase whole. The second window ends with a
    // single timestamp and is used up in full: 27 + 30 = 57.
    EXPECT_EQ(model.encodedWindows, (std::vector<double>{0, 27, 57}));
    // The cut-off " the" of the first window must not become a segment of its own.
    ASSERT_EQ(draft.segments.size(), 4u);
    const std::vector<std::tuple<double, double, std::string>> expected{
        {0, 2, " hello world"}, {2.5, 27, " again"}, {27, 28, " the end"}, {57, 58, " hello"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(draft.segments[i].start, std::get<0>(expected[i]), 1e-9) << i;
        EXPECT_NEAR(draft.segments[i].end, std::get<1>(expected[i]), 1e-9) << i;
        EXPECT_EQ(draft.segments[i].text, std::get<2>(expected[i])) << i;
    }
    EXPECT_TRUE(draft.complete);
    EXPECT_EQ(draft.language, "en");
}

TEST_F(TranscriberTest, APhraseLoopingIsDecodedAgainAtAHigherTemperature)
{
    // The first attempt writes the same two words forty times over, and later attempts write a
    // proper phrase. Only a rejected first attempt can bring " the end" into the draft.
    std::vector<std::int32_t> loop{at(0)};
    for (int i = 0; i < 40; ++i) {
        loop.push_back(word("hello"));
        loop.push_back(word("world"));
    }
    loop.push_back(at(20));
    ScriptedModel model(dimensions, script({{0.0, {loop, {at(0), word("the"), word("end"), at(3)}}}}),
                        vocabulary.tokenizer.special().noSpeech);
    TranscribeOptions options;
    options.wordTimestamps = false;
    const Draft draft = run(model, 10, options);

    ASSERT_EQ(draft.segments.size(), 1u);
    EXPECT_EQ(draft.segments[0].text, " the end");
    // Decoding again reuses the encoded window; the encoder runs once however many attempts
    // follow.
    EXPECT_EQ(model.encodedWindows, (std::vector<double>{0}));
}

TEST_F(TranscriberTest, AnImprobableWindowIsDecodedAgain)
{
    // Margin 3: each written word is the likeliest but has a log-probability
    // of about -2.7; every temperature is tried in turn.
    ScriptedModel model(dimensions, script({{0.0, {{at(0), word("hello"), word("world"), at(2)}}}}, 3),
                        vocabulary.tokenizer.special().noSpeech);
    TranscribeOptions options;
    options.wordTimestamps = false;
    // The script has one list for all attempts, so a higher temperature does no better, and the
    // number of passes equals the number of temperatures.
    options.temperatures = {0.0f, 0.5f, 1.0f};
    run(model, 5, options);
    EXPECT_EQ(model.passes(0.0), 3);
    // Sure text is decoded once.
    ScriptedModel sure(dimensions, script({{0.0, {{at(0), word("hello"), word("world"), at(2)}}}}),
                       vocabulary.tokenizer.special().noSpeech);
    run(sure, 5, options);
    EXPECT_EQ(sure.passes(0.0), 1);
}

TEST_F(TranscriberTest, AWindowWithoutSpeechGivesNoWords)
{
    struct Case {
        const char* name;
        float noSpeechLogit;
        float margin;
        std::size_t segments;
    };
    // A window is skipped only when both signs agree: a high no-speech logit and improbable text.
    // The count covers both windows, so 1 means that just the phrase from 30 s is left.
    const Case cases[] = {
        {"no speech, text a guess: skipped", 20.0f, 3.0f, 1},
        {"no speech but text sure: kept", 20.0f, 10.0f, 2},
        {"speech, text a guess: kept", -10.0f, 3.0f, 2},
    };
    for (const Case& c : cases) {
        ScriptedModel model(dimensions,
                            script({{0.0, {{at(0), word("hello"), word("world"), at(2)}}},
                                    {30.0, {{at(0), word("the"), word("end"), at(2)}}}},
                                   c.margin),
                            vocabulary.tokenizer.special().noSpeech);
        // Only the first window varies; the one at 30 s counts as speech in every case and shows
        // that decoding went on.
        model.noSpeechLogit = [&c](double window) { return window == 0.0 ? c.noSpeechLogit : -10.0f; };
        TranscribeOptions options;
        options.wordTimestamps = false;
        // A single temperature leaves no fallback, so the outcome rests on the no-speech decision
        // alone.
        options.temperatures = {0.0f};
        const Draft draft = run(model, 45, options);
        EXPECT_EQ(draft.segments.size(), c.segments) << c.name;
        // The skipped window is skipped whole: the next begins at 30 s.
        EXPECT_EQ(model.encodedWindows.size(), 2u) << c.name;
        ASSERT_FALSE(draft.segments.empty()) << c.name;
        EXPECT_EQ(draft.segments.back().text, " the end") << c.name;
        EXPECT_EQ(draft.segments.front().text, c.segments == 1 ? " the end" : " hello world") << c.name;
    }
}

// The clock's samples, but silent, or all but silent, from 30 s to 60 s.
class QuietStretchAudio : public SpeechAudio {
public:
    QuietStretchAudio(double seconds, float quiet) : clock_(seconds), seconds_(seconds), quiet_(quiet) { }
    std::size_t read(std::span<float> destination) override
    {
        // The clock is read through the quiet stretch as well, so the sound after 60 s is what the
        // clock gives for that time.
        const std::size_t count = clock_.read(destination);
        // next_ counts samples over all reads, so the stretch begins and ends at the same samples
        // whatever block size the reader asks for.
        for (std::size_t i = 0; i < count; ++i, ++next_) {
            // The sign alternates from sample to sample, giving a signal whose peak is exactly
            // quiet_; a level of 0 gives true silence. The start of the stretch is included and
            // its end is not, which makes it exactly one window long.
            if (next_ >= 30 * SpeechSampleRate && next_ < 60 * SpeechSampleRate)
                destination[i] = next_ % 2 == 0 ? quiet_ : -quiet_;
        }
        return count;
    }
    std::int64_t expectedSamples() const override { return static_cast<std::int64_t>(seconds_ * SpeechSampleRate); }

private:
    ClockAudio clock_;
    double seconds_;
    float quiet_;
    std::int64_t next_ = 0;
};

TEST_F(TranscriberTest, AWindowOfSilenceIsPassedOverUndecoded)
{
    // The fake front end takes the quiet window for the one at 0 s, whose
    // words a model then "hears" in it again.
    const struct {
        float level;
        std::vector<std::string> texts;
    } cases[] = {
        {0.0f, {" hello", " end"}},
        {1.0f / 2048, {" hello", " end"}},
        {1.0f / 256, {" hello", " hello", " end"}}, // quiet, not silent: decoded as any other
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ScriptedModel model(dimensions,
                            script({{0.0, {{at(0), word("hello"), at(2)}}}, {60.0, {{at(0), word("end"), at(2)}}}}),
                            vocabulary.tokenizer.special().noSpeech);
        // Built here instead of through run(), which reads from a plain clock.
        Transcriber transcriber(model, vocabulary.tokenizer, config, FakeLogMel);
        QuietStretchAudio audio(75, c.level);
        TranscribeOptions options;
        options.language = "en";
        options.wordTimestamps = false;
        const Draft draft = transcriber.transcribe(audio, options);
        // One encoded window per expected text: a silent window is not even encoded, so passing
        // over it costs no model work.
        EXPECT_EQ(model.encodedWindows.size(), c.texts.size());
        std::vector<std::string> texts;
        for (const DraftSegment& segment : draft.segments)
            texts.push_back(segment.text);
        EXPECT_EQ(texts, c.texts);
        ASSERT_FALSE(draft.segments.empty());
        // Times still follow the audio after a window was passed over, so the last phrase starts
        // at 60 s and not at 30 s.
        EXPECT_NEAR(draft.segments.back().start, 60, 1e-9);
        EXPECT_TRUE(draft.complete);
    }
}

TEST_F(TranscriberTest, StoppingEndsTheDraftBetweenWindows)
{
    ScriptedModel model(dimensions,
                        script({{0.0, {{at(0), word("hello"), at(1)}}},
                                {30.0, {{at(0), word("world"), at(1)}}},
                                {60.0, {{at(0), word("again"), at(1)}}}}),
                        vocabulary.tokenizer.special().noSpeech);
    // Declared outside the run because the progress callback raises it while the transcriber is
    // still reading it.
    std::atomic<bool> stop{false};
    TranscribeOptions options;
    options.wordTimestamps = false;
    std::vector<double> reported;
    const Draft draft = run(model, 80, options, &stop, [&](const TranscribeProgress& progress) {
        reported.push_back(progress.doneSeconds);
        EXPECT_NEAR(progress.totalSeconds, 80, 1e-9);
        // Raised after the first window is done, so the transcriber must notice it before encoding
        // the one at 30 s. What was already transcribed stays in the draft, which is marked
        // incomplete.
        stop = true;
    });
    EXPECT_FALSE(draft.complete);
    ASSERT_EQ(draft.segments.size(), 1u);
    EXPECT_EQ(draft.segments[0].text, " hello");
    EXPECT_EQ(model.encodes, 1);
    // Progress counts the audio passed, 30 s for a full window, not the end of the last phrase at
    // 1 s.
    EXPECT_EQ(reported, (std::vector<double>{30}));
}

TEST_F(TranscriberTest, StoppingInsideAWindowEndsTheDraftThere)
{
    std::atomic<bool> stop{false};
    ScriptedModel model(
        dimensions,
        [&](double, const std::vector<std::int32_t>& fed, int) {
            // The flag goes up when two tokens have been written. The script never ends the text
            // by itself, so the decoder has to look at the flag between tokens and not only
            // between windows.
            if (writtenSoFar(fed) == 2)
                stop = true; // raised while the decoder writes
            return ScriptedModel::Step{word("hello")};
        },
        vocabulary.tokenizer.special().noSpeech);
    TranscribeOptions options;
    options.wordTimestamps = false;
    const Draft draft = run(model, 60, options, &stop);
    EXPECT_FALSE(draft.complete);
    // The words of the unfinished window are dropped rather than kept as a segment without an end.
    EXPECT_TRUE(draft.segments.empty());
    EXPECT_EQ(model.encodes, 1);
}

TEST_F(TranscriberTest, TheLanguageIsDetectedFromTheFirstWindow)
{
    const std::int32_t german = *vocabulary.tokenizer.languageToken("de");
    std::vector<std::int32_t> opening;
    ScriptedModel model(
        dimensions,
        [&](double, const std::vector<std::int32_t>& fed, int) {
            // The question for the language is recognised by its input, which is
            // <|startoftranscript|> and nothing else.
            if (fed.size() == 1)
                return ScriptedModel::Step{german}; // asked for the language
            const std::ptrdiff_t position = writtenSoFar(fed);
            // At position 0 the opening is complete and nothing is written yet, so what was fed is
            // exactly the prompt that the test wants to see.
            if (position == 0)
                opening = fed;
            const std::vector<std::int32_t> tokens{at(0), word("hello"), at(1)};
            if (position < 0 || position >= 3)
                return ScriptedModel::Step{end()};
            return ScriptedModel::Step{tokens[static_cast<std::size_t>(position)]};
        },
        vocabulary.tokenizer.special().noSpeech);
    // run() would fill in "en", and the language would not be detected.
    Transcriber transcriber(model, vocabulary.tokenizer, config, FakeLogMel);
    ClockAudio audio(10);
    TranscribeOptions options;
    options.wordTimestamps = false;
    const Draft draft = transcriber.transcribe(audio, options);
    EXPECT_EQ(draft.language, "de");
    const SpecialTokens& special = vocabulary.tokenizer.special();
    // The detected language must also stand in the prompt of the decoding itself, not just in the
    // draft.
    EXPECT_EQ(opening, (std::vector<std::int32_t>{special.startOfTranscript, german, special.transcribe}));
}

TEST_F(TranscriberTest, UnknownLanguageIsRefused)
{
    ScriptedModel model(dimensions, script({}), vocabulary.tokenizer.special().noSpeech);
    TranscribeOptions options;
    options.language = "xx";
    // "xx" is not among the vocabulary's languages.
    EXPECT_THROW(run(model, 5, options), std::runtime_error);
    // run() builds a new transcriber each time, so the change takes effect in the next call. "de"
    // is in the vocabulary, but a model that is not multilingual must refuse it all the same.
    config.multilingual = false;
    options.language = "de";
    EXPECT_THROW(run(model, 5, options), std::runtime_error);
}

TEST_F(TranscriberTest, WordsAreTimedWhereTheAttentionFollowsThem)
{
    ScriptedModel model(dimensions, script({{0.0, {{at(1), word("hello"), at(2), at(2), word("world"), at(3)}}}}),
                        vocabulary.tokenizer.special().noSpeech);
    // Each token's row attends to the sound of the token after it: the row
    // of <|notimestamps|> to "hello" (1 to 2 s), the row of "hello" to
    // "world" (2 to 3 s), the row of "world" to the silence after it.
    const std::int32_t noTimestamps = vocabulary.tokenizer.special().noTimestamps;
    // Peaks are given in frames of 0.02 s, so 50, 100 and 150 stand for 1, 2 and 3 s. Tokens other
    // than these three get -1.
    model.attentionPeak = [&](std::size_t, std::int32_t token) {
        if (token == noTimestamps)
            return 50;
        if (token == word("hello"))
            return 100;
        if (token == word("world"))
            return 150;
        return -1;
    };
    // Word timing is left at its default here, unlike in the tests above that turn it off.
    const Draft draft = run(model, 10);
    ASSERT_EQ(draft.segments.size(), 2u);
    ASSERT_EQ(draft.segments[0].words.size(), 1u);
    ASSERT_EQ(draft.segments[1].words.size(), 1u);
    const DraftWord& hello = draft.segments[0].words[0];
    const DraftWord& world = draft.segments[1].words[0];
    EXPECT_EQ(hello.text, " hello");
    EXPECT_EQ(world.text, " world");
    // The path through the attention starts at the window's start; the
    // phrase's own timestamp tells better where the first word begins.
    EXPECT_NEAR(hello.start, 1.0, 0.05);
    // The first word ends where the attention moves on to the second, so the two words meet at 2
    // s.
    EXPECT_NEAR(hello.end, 2.0, 0.05);
    EXPECT_NEAR(world.start, 2.0, 0.05);
    EXPECT_NEAR(world.end, 3.0, 0.05);
    // The segment takes its end from its last word, hence the much tighter tolerance than for the
    // word times themselves.
    EXPECT_NEAR(draft.segments[1].end, world.end, 1e-9);
}

// The rules on the logits, on a vocabulary of 3 text tokens, the end of the
// text and 5 timestamps (0.00 to 0.08 s).
TEST(LogitRulesTest, TimestampsComeInPairsAndNeverGoBack)
{
    SpecialTokens special;
    special.endOfText = 3;
    special.noTimestamps = 3; // shares the end's slot; suppressing it is tested apart
    special.timestampBegin = 4;
    const float inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<std::int32_t> sampled;
        std::vector<bool> allowed; // text 0-2, end, timestamps 4-8
    };
    // Token 4 + n is the timestamp n * 0.02 s. The bound of 2 passed below leaves tokens 4 to 6,
    // 0.00 to 0.04 s, for the opening. After {5, 0} an end must lie past token 5, so 6 is the
    // first allowed. After {4, 0, 6} the next start may equal the end just written, so 6 itself
    // stays allowed.
    const Case cases[] = {
        {"a window opens with a timestamp within the bound", {}, {0, 0, 0, 0, 1, 1, 1, 0, 0}},
        {"after the opening timestamp, text", {4}, {1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"after text, text or an end later than the start", {5, 0}, {1, 1, 1, 0, 0, 0, 1, 1, 1}},
        {"after an end, the next start or the end of the text", {4, 0, 6}, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {"after a pair, text", {4, 0, 6, 6}, {1, 1, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> logits(9, 0.0f);
        // With e^5 about 148 against at most five timestamps of weight 1, the rule that prefers
        // timestamps by their joint weight does not fire, and the table shows the pairing rules
        // alone.
        logits[0] = 5.0f; // text likelier than any single timestamp...
        applyTimestampRules(logits, c.sampled, special, 2);
        for (std::size_t i = 0; i < logits.size(); ++i) {
            // This slot stands for both the end of the text and <|notimestamps|>, so its value
            // could not be put down to one rule.
            if (i == 3)
                continue;
            // A forbidden token is set to minus infinity, which leaves it no probability in any
            // softmax.
            EXPECT_EQ(logits[i] != -inf, static_cast<bool>(c.allowed[i])) << c.name << ", token " << i;
        }
    }
}

TEST(LogitRulesTest, TimestampsTogetherLikelierThanAnyTextAreWritten)
{
    SpecialTokens special;
    special.endOfText = 3;
    special.noTimestamps = 3;
    special.timestampBegin = 4;
    // Text token 0 is likelier than each timestamp, but not than all five.
    std::vector<float> logits{1.2f, 0, 0, 0, 0, 0, 0, 0, 0};
    // The open phrase began at token 4, and an end must come later, which leaves four timestamps
    // of weight 1. Their joint logit is ln 4, about 1.39, and beats the 1.2 of text token 0. The
    // comparison is with the likeliest single text token: all text together would weigh e^1.2 + 2,
    // about 5.3, and win.
    const std::vector<std::int32_t> sampled{4, 1};
    applyTimestampRules(logits, sampled, special, std::nullopt);
    EXPECT_EQ(logits[0], -INFINITY);
    // Timestamps that the pairing rules allow must survive when the text is struck out.
    EXPECT_GT(logits[6], -INFINITY);
    // Far likelier text stays.
    std::vector<float> sure{4.0f, 0, 0, 0, 0, 0, 0, 0, 0};
    applyTimestampRules(sure, sampled, special, std::nullopt);
    // 4.0 is well above 1.39, so the logit is left exactly as it was.
    EXPECT_EQ(sure[0], 4.0f);
}

TEST(CompressionRatioTest, ALoopShrinksFarMoreThanSpeech)
{
    std::string loop;
    for (int i = 0; i < 30; ++i)
        loop += " I will be right back.";
    // The value 2.4 lies between the two kinds of text: thirty repeats of a sentence compress
    // beyond it, and an ordinary sentence does not.
    EXPECT_GT(compressionRatio(loop), 2.4);
    EXPECT_LT(compressionRatio(" The quick brown fox jumps over the lazy dog, then naps beside a river."), 2.4);
    // Empty text has the ratio 0, which keeps it on the side of ordinary speech.
    EXPECT_EQ(compressionRatio(""), 0);
}

} // namespace
} // namespace hollisk::speech
