/*
 * Checks how token ids become text and words, how special tokens are found, and which vocabularies
 * are refused. Most tests share a small vocabulary built by the fixture, while one fetches
 * whisper-tiny's real files and is skipped where the hub cannot be reached. The last two tests
 * cover the numeric helpers for word timing, the warping path and the median filter, on small
 * matrices worked out by hand.
 */
#include "platform/hub/hub_client.h"
#include "platform/speech/tokenizer.h"
#include "platform/speech/word_timing.h"
#include "tests/platform/speech/scripted_model.h"

#include <gtest/gtest.h>

namespace hollisk::speech {
namespace {

using testing::MakeSmallVocabulary;

// The byte tokens of the small vocabulary: GPT-2's alphabet writes 0xC3 as
// "Ã" and 0xA9 as "©", so "é" (C3 A9) may be split across two tokens.
class TokenizerTest : public ::testing::Test {
protected:
    // "Ġ" is how GPT-2's alphabet writes a space, so "Ġcaf" decodes to " caf". "yue" is there as a
    // language code of three letters.
    TokenizerTest() : vocabulary(MakeSmallVocabulary({"Ġcaf", "Ġhello", "Ġworld", ","}, {"en", "de", "yue"})) { }
    // Only for pieces the vocabulary has, since the result of the lookup is dereferenced at once.
    std::int32_t id(const std::string& piece) const { return *vocabulary.tokenizer.idOf(piece); }
    testing::SmallVocabulary vocabulary;
};

TEST_F(TokenizerTest, DecodesBytesSplitAcrossTokens)
{
    const Tokenizer& tokenizer = vocabulary.tokenizer;
    struct Case {
        const char* name;
        std::vector<std::int32_t> ids;
        std::string text;
    };
    const SpecialTokens& special = tokenizer.special();
    // EF BF BD is U+FFFD, the replacement character, expected wherever bytes do not make up a
    // whole character.
    const Case cases[] = {
        {"a character in two tokens", {id("Ġcaf"), id("Ã"), id("©")}, " caf\xC3\xA9"},
        {"a character cut off at the end", {id("Ġcaf"), id("Ã")}, " caf\xEF\xBF\xBD"},
        {"a lone continuation byte", {id("©"), id("Ġhello")}, "\xEF\xBF\xBD hello"},
        {"specials and timestamps left out",
         {special.startOfTranscript, *tokenizer.languageToken("en"), special.transcribe, special.timestampBegin,
          id("Ġhello"), id(","), id("Ġworld"), special.timestampBegin + 50, special.endOfText},
         " hello, world"},
        {"a space byte token", {id("Ġ"), id("Ġhello")}, "  hello"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenizer.decode(c.ids), c.text) << c.name;
}

TEST_F(TokenizerTest, FindsSpecialTokensByName)
{
    const Tokenizer& tokenizer = vocabulary.tokenizer;
    const SpecialTokens& special = tokenizer.special();
    EXPECT_EQ(tokenizer.bytesOf(special.startOfTranscript), "<|startoftranscript|>");
    // Timestamps are recognised by their place after <|notimestamps|>, so the two must be
    // neighbours for the range checks below to hold.
    EXPECT_EQ(special.timestampBegin, special.noTimestamps + 1);
    EXPECT_EQ(tokenizer.bytesOf(special.timestampBegin), "<|0.00|>");
    EXPECT_EQ(tokenizer.bytesOf(special.noSpeech), "<|nocaptions|>");
    // Timestamps go in steps of 0.02 s, so the 1500th after the first stands for 30 s, the length
    // of a window.
    EXPECT_TRUE(tokenizer.isTimestamp(special.timestampBegin + 1500));
    EXPECT_FALSE(tokenizer.isTimestamp(special.noTimestamps));
    EXPECT_DOUBLE_EQ(tokenizer.timestampSeconds(special.timestampBegin + 1500), 30.0);
    EXPECT_EQ(tokenizer.languages().size(), 3u);
    EXPECT_EQ(tokenizer.languageCode(*tokenizer.languageToken("yue")), "yue");
    EXPECT_FALSE(tokenizer.languageToken("xx"));
}

TEST(TokenizerFilesTest, DamagedOrForeignVocabulariesAreRefused)
{
    struct Case {
        const char* name;
        std::string vocabulary;
        std::string added;
    };
    // A broken file and a well-formed one that cannot be a Whisper vocabulary must end in the same
    // kind of exception, so that a caller needs one handler.
    const Case cases[] = {
        {"not JSON", "{\"a\": 0,", ""},
        {"not a table", "[1, 2]", ""},
        {"no special tokens", "{\"a\": 0, \"b\": 1}", ""},
        {"an id out of range", "{\"a\": 99999999}", ""},
        {"a negative id", "{\"a\": -1}", ""},
    };
    for (const Case& c : cases)
        EXPECT_THROW(Tokenizer::fromJson(c.vocabulary, c.added), std::runtime_error) << c.name;
}

TEST_F(TokenizerTest, WordsKeepCharactersWholeAndPunctuationApart)
{
    const Tokenizer& tokenizer = vocabulary.tokenizer;
    const std::vector<std::int32_t> tokens{id("Ġcaf"), id("Ã"),      id("©"),
                                           id(","),    id("Ġhello"), tokenizer.special().endOfText};
    // Six tokens make four words: the three tokens of " café" are joined, and the comma does not
    // stick to the word before it. The second member of each pair holds the word's tokens.
    const auto words = splitIntoWords(tokens, tokenizer, false);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].first, " caf\xC3\xA9");
    EXPECT_EQ(words[0].second.size(), 3u);
    EXPECT_EQ(words[1].first, ",");
    EXPECT_EQ(words[2].first, " hello");
    EXPECT_EQ(words[3].first, "<|endoftext|>");
    // Written without spaces: each whole character a word.
    const auto characters = splitIntoWords(tokens, tokenizer, true);
    // The units are " caf", "é", ",", " hello" and the end token. A cut falls only between tokens,
    // which is why " caf" stays in one piece.
    ASSERT_EQ(characters.size(), 5u);
    EXPECT_EQ(characters[0].first, " caf");
    EXPECT_EQ(characters[1].first, "\xC3\xA9");
}

// whisper-tiny's own tokenizer files, fetched from the hub into a cache of
// the test's; the ids and the text are those the reference tokenizer gives.
TEST(HubTokenizerTest, DecodesWhisperTinysTokens)
{
    char pattern[] = "/tmp/hollisk-tokenizer-XXXXXX";
    const std::filesystem::path cache = ::mkdtemp(pattern);
    // The cache and the offline flag are set after the environment is read, so they override it.
    // With an empty cache of its own, the test cannot pass on files fetched earlier.
    hub::HubSettings settings = hub::HubSettings::fromEnvironment();
    settings.cache = cache;
    settings.offline = false;
    const hub::HubClient client(settings);
    std::filesystem::path folder;
    try {
        folder = client.fetch("openai/whisper-tiny", "vocab.json").parent_path();
        client.fetch("openai/whisper-tiny", "added_tokens.json");
    } catch (const hub::HubError& error) {
        // The folder has to go before the macros below, as both of them return from the test. Only
        // an unreachable hub is a reason to skip; any other error is a failure.
        std::filesystem::remove_all(cache);
        if (error.kind() == hub::HubError::Kind::Unreachable)
            GTEST_SKIP() << "The hub cannot be reached: " << error.what();
        FAIL() << error.what();
    }
    // The files are deleted right after loading, so the tokenizer must have read all it needs by
    // then.
    const Tokenizer tokenizer = Tokenizer::fromFolder(folder);
    std::filesystem::remove_all(cache);
    const SpecialTokens& special = tokenizer.special();
    EXPECT_EQ(special.endOfText, 50257);
    EXPECT_EQ(special.startOfTranscript, 50258);
    EXPECT_EQ(special.transcribe, 50359);
    EXPECT_EQ(special.noSpeech, 50362);
    EXPECT_EQ(special.noTimestamps, 50363);
    EXPECT_EQ(special.timestampBegin, 50364);
    EXPECT_EQ(tokenizer.languageToken("en"), 50259);
    EXPECT_EQ(tokenizer.languages().size(), 99u);
    EXPECT_TRUE(tokenizer.isTimestamp(51864));
    // 50364 and 50414 are the timestamps 0.00 and 1.00, and 50257 is the end of the text; none of
    // them may show in the result.
    const std::vector<std::int32_t> ids{50364, 38908, 11451, 11, 25118, 3466, 220, 18413, 31375, 50414, 50257};
    // The literal is broken after \x9F because the "e" that follows is a hex digit and would be
    // taken into the escape.
    EXPECT_EQ(tokenizer.decode(ids),
              " Gr\xC3\xBC\xC3\x9F"
              "e, caf\xC3\xA9 \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC");
}

TEST(DynamicTimeWarpTest, FollowsTheCheapestMonotonicPath)
{
    // 2 tokens over 4 frames: the first is cheap in frames 0-1, the second
    // in frames 2-3.
    const std::vector<float> cost{0, 0, 5, 5, 5, 5, 0, 0};
    // The costs lie row by row, one row per token. The expected path of (token, frame) pairs has a
    // total cost of 0, and any other would pass through a 5.
    const auto path = dynamicTimeWarp(cost, 2, 4);
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(path, expected);
    EXPECT_TRUE(dynamicTimeWarp({}, 0, 0).empty());
}

TEST(MedianFilterTest, RemovesSpikesAndKeepsSteps)
{
    std::vector<float> row{0, 0, 0, 9, 0, 0, 0, 5, 5, 5, 5, 5};
    // With a width of 3, the spike sees 0, 9, 0 and becomes 0, while the first value of the step
    // sees 0, 5, 5 and stays 5.
    medianFilterRows(row, 1, 12, 3);
    EXPECT_EQ(row, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5}));
    // Mirrored edges: the spike at the first value goes too.
    std::vector<float> edge{7, 1, 1, 1};
    // Mirroring gives the first value the neighbours 1 and 1, so the median is 1. Repeating the
    // edge instead would give 7, 7, 1 and keep the spike.
    medianFilterRows(edge, 1, 4, 3);
    EXPECT_EQ(edge, (std::vector<float>{1, 1, 1, 1}));
}

} // namespace
} // namespace hollisk::speech
