/*
 * Exercises what surrounds a transcription: writing drafts out as text or subtitles, keeping them
 * on disk, resolving model names and reading recordings. The export tests and the main cache test
 * share one hand-made draft, so a segment that export cleans up is also seen to come back from the
 * cache untouched. The cache tests each work in a temporary folder of their own. The audio test
 * writes a real WAV file and judges the decoded samples by length, level and pitch.
 */
#include "platform/speech/draft_cache.h"
#include "platform/speech/draft_export.h"
#include "platform/speech/model_locator.h"
#include "platform/speech/recording_audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <unistd.h>

namespace hollisk::speech {
namespace {

// Each segment takes a different path: the first has words, the second starts at 1 h 1 min 1.25 s
// with a line break in its text and no words, and the third is blank.
Draft sampleDraft()
{
    Draft draft;
    draft.language = "en";
    draft.model = "openai/whisper-tiny";
    draft.complete = true;
    draft.segments = {{0.0, 2.5, " Hello there.", {{" Hello", 0.0, 1.0, 0.9}, {" there.", 1.0, 2.5, 0.8}}},
                      {3661.25, 3662.0, " Line\nbreak ", {}},
                      {3700.0, 3701.0, "   ", {}}};
    return draft;
}

TEST(DraftExportTest, WritesEachFormat)
{
    const Draft draft = sampleDraft();
    struct Case {
        DraftFormat format;
        std::string expected;
    };
    // The blank third segment leaves no cue behind, the texts lose their outer spaces, and the
    // inner line break becomes a space. SubRip numbers its cues and puts a comma before the
    // milliseconds; WebVTT uses a dot.
    const Case cases[] = {
        {DraftFormat::Text, "[00:00:00] Hello there.\n[01:01:01] Line break\n"},
        {DraftFormat::SubRip,
         "1\n00:00:00,000 --> 00:00:02,500\nHello there.\n\n2\n01:01:01,250 --> 01:01:02,000\nLine break\n\n"},
        {DraftFormat::WebVtt,
         "WEBVTT\n\n00:00:00.000 --> 00:00:02.500\nHello there.\n\n01:01:01.250 --> 01:01:02.000\nLine break\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportDraft(draft, c.format), c.expected) << static_cast<int>(c.format);
    // The caller's own stamp, with its offset and format.
    EXPECT_EQ(draftAsText(draft, [](std::int64_t ms) { return "(" + std::to_string(ms + 1000) + ")"; }),
              "(1000) Hello there.\n(3662250) Line break\n");
    // A time before the start is shown as zero, not with a minus sign.
    EXPECT_EQ(bracketedTimestamp(-5), "[00:00:00]");
    // 90,000,000 ms is 25 hours: the hours run on past 24 instead of wrapping to a new day.
    EXPECT_EQ(bracketedTimestamp(90000000), "[25:00:00]");
    EXPECT_EQ(draftFormatNamed("vtt"), DraftFormat::WebVtt);
    EXPECT_FALSE(draftFormatNamed("doc"));
}

class DraftCacheTest : public ::testing::Test {
protected:
    DraftCacheTest()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/hollisk-drafts-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    // The destructor also runs when an ASSERT leaves the test early, so the folder goes either
    // way.
    ~DraftCacheTest() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(DraftCacheTest, KeepsADraftPerRecordingAndModel)
{
    // This subfolder does not exist yet: the first find has to come back empty without it, and
    // store has to create it.
    const DraftCache cache(folder / "drafts");
    EXPECT_FALSE(cache.find("abc123", "openai/whisper-tiny"));
    const Draft draft = sampleDraft();
    cache.store("abc123", draft);
    const std::optional<Draft> found = cache.find("abc123", "openai/whisper-tiny");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->language, "en");
    EXPECT_TRUE(found->complete);
    // The blank segment is kept, although the exports drop it; the cache holds the draft as it was
    // made, leading spaces included.
    ASSERT_EQ(found->segments.size(), 3u);
    EXPECT_EQ(found->segments[0].text, " Hello there.");
    ASSERT_EQ(found->segments[0].words.size(), 2u);
    EXPECT_EQ(found->segments[0].words[1].text, " there.");
    EXPECT_DOUBLE_EQ(found->segments[0].words[1].end, 2.5);
    EXPECT_DOUBLE_EQ(found->segments[1].start, 3661.25);
    // Another model's draft, or another recording's, is not this one.
    EXPECT_FALSE(cache.find("abc123", "openai/whisper-base"));
    EXPECT_FALSE(cache.find("abc124", "openai/whisper-tiny"));
    // A name the file cannot hold apart shares the file, not the draft.
    EXPECT_FALSE(cache.find("abc123", "openai_whisper-tiny"));
}

TEST_F(DraftCacheTest, ADamagedFileIsNoDraft)
{
    const DraftCache cache(folder);
    // From nothing at all, through cut-off JSON and a list instead of an object, to objects that
    // lack a draft's fields.
    for (const char* text : {"", "{", "[]", "{\"version\": 1}", "{\"version\": 2, \"language\": \"en\"}"}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // find reads it. Key and model stay the same, so each round overwrites the last.
        std::ofstream(cache.fileFor("key", "m"), std::ios::trunc) << text;
        EXPECT_FALSE(cache.find("key", "m")) << text;
    }
}

TEST(ModelNamesTest, ShortNamesStandForOpenAisCheckpoints)
{
    // A bare name gets the "openai/whisper-" prefix; a name that already has an owner passes
    // through unchanged.
    EXPECT_EQ(modelRepo("tiny"), "openai/whisper-tiny");
    EXPECT_EQ(modelRepo("base.en"), "openai/whisper-base.en");
    EXPECT_EQ(modelRepo("distil-whisper/distil-small.en"), "distil-whisper/distil-small.en");
    // One slash inside a name reads as owner/model. A leading slash, a leading "./" or a second
    // slash makes it a folder.
    EXPECT_FALSE(isModelFolder("openai/whisper-small"));
    EXPECT_TRUE(isModelFolder("/opt/models/whisper"));
    EXPECT_TRUE(isModelFolder("./whisper"));
    EXPECT_TRUE(isModelFolder("a/b/c"));
}

TEST(RecordingAudioTest, ReadsARecordingAs16kHzMono)
{
    // 1.5 s of a 1 kHz tone at 44.1 kHz in stereo, the right channel silent.
    char pattern[] = "/tmp/hollisk-audio-XXXXXX.wav";
    // The 4 is the length of ".wav", which stays behind the replaced X's. The descriptor is closed
    // at once because libsndfile opens the file by its path.
    const int fd = ::mkstemps(pattern, 4);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const int rate = 44100, frames = 66150;
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(pattern, SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0f);
        for (int i = 0; i < frames; ++i)
            samples[static_cast<std::size_t>(i) * 2] =
                0.8f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / rate));
        // The count is in frames, not floats: 66150 frames take 132300 interleaved values.
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
    }
    const auto audio = openRecordingAudio(pattern);
    // 66150 / 44100 is 1.5 s, which makes 24000 samples at 16 kHz.
    EXPECT_EQ(audio->expectedSamples(), 24000);
    std::vector<float> all;
    // 7000 does not divide 24000, so the last read comes up short and the loop must go by the
    // returned count.
    std::vector<float> chunk(7000);
    while (const std::size_t got = audio->read(chunk))
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    std::remove(pattern);
    EXPECT_NEAR(static_cast<double>(all.size()), 24000.0, 2.0);
    // Mixed down, the tone keeps half its amplitude; its period is 16 samples.
    float peak = 0;
    // The ends are left out, where a resampling filter has not settled. The upper bound also keeps
    // i + 16 inside the samples further down.
    for (std::size_t i = 1000; i < 20000; ++i)
        peak = std::max(peak, std::abs(all[i]));
    // At 16 samples a period the crest can fall between two samples, which lowers the peak to no
    // less than about 0.392; the tolerance covers that.
    EXPECT_NEAR(peak, 0.4f, 0.02f);
    double lagged = 0, energy = 0;
    for (std::size_t i = 1000; i < 20000; ++i) {
        lagged += all[i] * all[i + 16];
        energy += all[i] * all[i];
    }
    // One period later a 1 kHz tone repeats itself, so the ratio is near 1. Samples left at 44.1
    // kHz would be about 131 degrees out of phase and give roughly -0.65.
    EXPECT_GT(lagged / energy, 0.98);
}

TEST(RecordingAudioTest, AMissingFileIsToldInASentence)
{
    try {
        openRecordingAudio("/nonexistent/recording.wav");
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("recording.wav"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace hollisk::speech
