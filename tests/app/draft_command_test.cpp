// hollisk --draft as a user runs it: the real program on speech that
// espeak-ng says at test time, with whisper-tiny fetched from the hub into a
// cache of the build's own; and its refusals, each one sentence and an exit
// code, when the model, the hub or the command line is wrong.
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/wav_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const QString Hollisk = QStringLiteral(HOLLISK_EXECUTABLE);
const QString TestModel = QStringLiteral("tiny");
const QString TestRepo = QStringLiteral("openai/whisper-tiny");

// What one run of the program wrote and how it ended.
struct Ended {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Ended RunHollisk(const QStringList& arguments, const QProcessEnvironment& environment, int boundMs = 300000)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(Hollisk, arguments);
    Ended run;
    if (!program.waitForStarted())
        return run;
    run.finished = program.waitForFinished(boundMs);
    if (!run.finished) {
        program.kill();
        program.waitForFinished();
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

std::string Described(const Ended& run)
{
    return "exit " + std::to_string(run.exitCode) + (run.finished ? "" : " (did not end)") + "\nstdout:\n" +
        run.out.toStdString() + "\nstderr:\n" + run.err.toStdString();
}

// The refusal a user reads: one line on standard error, a sentence, and
// nothing on standard output.
void ExpectOneSentence(const Ended& run, int exitCode)
{
    EXPECT_TRUE(run.finished) << Described(run);
    EXPECT_EQ(run.exitCode, exitCode) << Described(run);
    EXPECT_TRUE(run.out.isEmpty()) << Described(run);
    const QString said = run.err.trimmed();
    EXPECT_FALSE(said.isEmpty()) << Described(run);
    EXPECT_FALSE(said.contains(QLatin1Char('\n'))) << "more than one line: " << Described(run);
    EXPECT_TRUE(said.endsWith(QLatin1Char('.'))) << Described(run);
}

// Mono 16-bit samples at one rate, and where each sentence said in them lies.
struct Speech {
    int rate = 0;
    std::vector<std::int16_t> samples;
    struct Span {
        double start;
        double end;
    };
    std::vector<Span> spans;

    double seconds() const { return static_cast<double>(samples.size()) / rate; }
    void pause(double seconds) { samples.resize(samples.size() + static_cast<std::size_t>(seconds * rate)); }
};

// espeak-ng's voice saying `sentences`, each after `pause` seconds of silence,
// with the same silence at the end.
Speech Say(const std::vector<std::string>& sentences, double pause, const QString& folder)
{
    Speech speech;
    const std::string wav = QDir(folder).filePath(QStringLiteral("said.wav")).toStdString();
    for (const std::string& sentence : sentences) {
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("150"),
                      QStringLiteral("-w"), QString::fromStdString(wav), QString::fromStdString(sentence)});
        if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
            throw std::runtime_error("espeak-ng (a test package) did not say: " + sentence);
        SF_INFO info{};
        SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
        if (file == nullptr || info.channels != 1)
            throw std::runtime_error("espeak-ng wrote no mono WAV");
        if (speech.rate == 0)
            speech.rate = info.samplerate;
        std::vector<std::int16_t> said(static_cast<std::size_t>(info.frames));
        said.resize(static_cast<std::size_t>(sf_readf_short(file, said.data(), info.frames)));
        sf_close(file);
        speech.pause(pause);
        const double start = speech.seconds();
        speech.samples.insert(speech.samples.end(), said.begin(), said.end());
        speech.spans.push_back({start, speech.seconds()});
    }
    speech.pause(pause);
    return speech;
}

// A recording of `speech` in the container the name ends with: a WAV as it
// is, another through the ffmpeg tool (M4A as AAC).
QString Record(const Speech& speech, const QString& folder, const QString& name)
{
    const QString wav = QDir(folder).filePath(QStringLiteral("speech.wav"));
    hollisk::testing::WriteWav16(wav.toStdString(), 1, speech.rate, speech.samples);
    if (name.endsWith(QLatin1String(".wav")))
        return wav;
    const QString path = QDir(folder).filePath(name);
    if (!hollisk::testing::RunFfmpeg({"-i", wav.toStdString(), "-c:a", "aac", "-b:a", "96k", path.toStdString()}))
        throw std::runtime_error("the ffmpeg tool did not write " + name.toStdString());
    return path;
}

// A cue of an SRT or WebVTT draft.
struct Cue {
    double start = 0;
    double end = 0;
    QString text;
};

double CueSeconds(const QRegularExpressionMatch& match, int first)
{
    return match.captured(first).toInt() * 3600.0 + match.captured(first + 1).toInt() * 60.0 +
        match.captured(first + 2).toInt() + match.captured(first + 3).toInt() / 1000.0;
}

// The cues of a draft in SubRip (numbered, "," before the milliseconds) or
// WebVTT (a "WEBVTT" head, "." before them), each a time line, one line of
// text and a blank line; a line out of that shape fails the test.
std::vector<Cue> ParseCues(const QString& draft, bool subRip)
{
    QStringList lines = draft.split(QLatin1Char('\n'));
    if (!subRip) {
        EXPECT_GE(lines.size(), 2);
        EXPECT_EQ(lines.value(0), QStringLiteral("WEBVTT"));
        EXPECT_EQ(lines.value(1), QString());
        lines = lines.mid(2);
    }
    EXPECT_TRUE(draft.endsWith(QLatin1String("\n\n"))) << "a cue that is not ended by a blank line";
    const QString separator = subRip ? QStringLiteral(",") : QStringLiteral("\\.");
    const QString time = QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d)%1(\\d\\d\\d)").arg(separator);
    const QRegularExpression timeLine(QStringLiteral("^%1 --> %1$").arg(time));
    std::vector<Cue> cues;
    const int linesPerCue = subRip ? 4 : 3;
    for (int i = 0; i + linesPerCue <= lines.size(); i += linesPerCue) {
        const int times = subRip ? i + 1 : i;
        if (subRip) {
            EXPECT_EQ(lines[i], QString::number(cues.size() + 1)) << "cue " << cues.size() + 1;
        }
        const QRegularExpressionMatch match = timeLine.match(lines[times]);
        EXPECT_TRUE(match.hasMatch()) << "not a cue's times: " << lines[times].toStdString();
        if (!match.hasMatch())
            return cues;
        const QString text = lines[times + 1];
        EXPECT_FALSE(text.trimmed().isEmpty()) << "a cue without text";
        EXPECT_EQ(lines[times + 2], QString()) << "a cue of more than one line";
        cues.push_back({CueSeconds(match, 1), CueSeconds(match, 5), text});
    }
    return cues;
}

// The cues start in order, each ends after it starts, all within the
// recording.
void ExpectCuesInOrderWithin(const std::vector<Cue>& cues, double seconds)
{
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE("cue " + std::to_string(i + 1) + ": " + cues[i].text.toStdString());
        EXPECT_LE(cues[i].start, cues[i].end);
        EXPECT_LE(cues[i].end, seconds + 0.5);
        if (i > 0) {
            EXPECT_GE(cues[i].start, cues[i - 1].start);
        }
    }
}

// The words of a text, in lower case without their punctuation.
QStringList Words(const QString& text)
{
    QString plain = text.toLower();
    plain.replace(QRegularExpression(QStringLiteral("[^a-z0-9' ]")), QStringLiteral(" "));
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The hub's cache of this build's tests: the first draft fetches the model
// there through the program's own client; the user's cache is left alone.
const QString TestHubCache = QStringLiteral(HOLLISK_DRAFT_TEST_HUB);

bool TestModelCached()
{
    const std::filesystem::path model = TestHubCache.toStdString() + "/models--openai--whisper-tiny";
    std::ifstream ref(model / "refs" / "main");
    std::string commit;
    return std::getline(ref, commit) && std::filesystem::exists(model / "snapshots" / commit / "model.safetensors");
}

// Empty where the test model can be had, else why not (asked once, briefly).
const QString& WhyNoTestModel()
{
    static const QString whyNot = [] {
        if (TestModelCached())
            return QString();
        const QString offline = qEnvironmentVariable("HF_HUB_OFFLINE");
        if (!offline.isEmpty() && offline != QLatin1String("0"))
            return QStringLiteral("HF_HUB_OFFLINE is set and the tests' hub cache lacks %1").arg(TestRepo);
        QString endpoint = qEnvironmentVariable("HF_ENDPOINT");
        if (endpoint.isEmpty())
            endpoint = QStringLiteral("https://huggingface.co");
        const QString url = endpoint + QLatin1Char('/') + TestRepo + QStringLiteral("/resolve/main/config.json");
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("--head"), QStringLiteral("--silent"), QStringLiteral("--fail"),
                    QStringLiteral("--location"), QStringLiteral("--max-time"), QStringLiteral("15"), url});
        if (!curl.waitForFinished(30000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
            return QStringLiteral("the hub does not answer for %1 (curl --head %2)").arg(TestRepo, url);
        return QString();
    }();
    return whyNot;
}

class DraftCommand : public ::testing::Test {
protected:
    // The user's environment with the HF_HUB_* settings passed on, the
    // tests' hub cache and a draft cache of this test's own.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HF_HUB_CACHE"), TestHubCache);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
        return environment;
    }

    // The same with a hub cache that holds nothing.
    QProcessEnvironment EmptyCacheEnvironment() const
    {
        QProcessEnvironment environment = Environment();
        environment.remove(QStringLiteral("HF_HUB_CACHE"));
        environment.insert(QStringLiteral("HF_HOME"), scratch.filePath(QStringLiteral("empty-hub-home")));
        return environment;
    }

    QString Folder(const QString& name) const
    {
        const QString path = scratch.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // A spoken recording with a word in it, for the refusals that never reach it.
    QString AnyRecording() const
    {
        return Record(Say({"Hello."}, 0.5, Folder(QStringLiteral("any"))), Folder(QStringLiteral("any")),
                      QStringLiteral("hello.wav"));
    }

    QTemporaryDir scratch;
};

#define SKIP_WITHOUT_TEST_MODEL()                                                                                      \
    if (!WhyNoTestModel().isEmpty())                                                                                   \
    GTEST_SKIP() << WhyNoTestModel().toStdString()

TEST_F(DraftCommand, ASpokenRecordingIsDraftedWithItsWordsInOrderAsTextSubRipAndWebVtt)
{
    SKIP_WITHOUT_TEST_MODEL();
    const Speech speech = Say({"The library opens early in the morning.", "The garden closes before dark."}, 1.5,
                              Folder(QStringLiteral("said")));
    const QString recording = Record(speech, Folder(QStringLiteral("said")), QStringLiteral("spoken.m4a"));

    const Ended text =
        RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), TestModel, recording}, Environment());
    ASSERT_EQ(text.exitCode, 0) << Described(text);
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << Described(text);
    const QRegularExpression stamped(QStringLiteral("^\\[(\\d\\d):(\\d\\d):(\\d\\d)\\] \\S"));
    int previous = -1;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = stamped.match(line);
        ASSERT_TRUE(match.hasMatch()) << "not a draft's line: " << line.toStdString();
        const int second =
            match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
        EXPECT_GE(second, previous) << line.toStdString();
        EXPECT_LE(second, speech.seconds()) << line.toStdString();
        previous = second;
    }
    // The words said, in the order said.
    const QStringList heard = Words(text.out);
    qsizetype at = 0;
    for (const char* word : {"library", "morning", "garden", "dark"}) {
        const qsizetype found = heard.indexOf(QLatin1String(word), at);
        EXPECT_GE(found, 0) << word << " missing after word " << at << " of: " << text.out.toStdString();
        at = found >= 0 ? found + 1 : at;
    }

    // The same draft in the other formats, from the draft cache: the hub
    // and its cache are not needed again.
    QProcessEnvironment offline = EmptyCacheEnvironment();
    offline.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));
    for (const bool subRip : {true, false}) {
        SCOPED_TRACE(subRip ? "srt" : "vtt");
        const Ended cues =
            RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), TestModel, QStringLiteral("--format"),
                        subRip ? QStringLiteral("srt") : QStringLiteral("vtt"), recording},
                       offline);
        ASSERT_EQ(cues.exitCode, 0) << Described(cues);
        const std::vector<Cue> parsed = ParseCues(cues.out, subRip);
        ASSERT_EQ(parsed.size(), static_cast<std::size_t>(lines.size())) << "one cue a line of the text draft";
        ExpectCuesInOrderWithin(parsed, speech.seconds());
        for (std::size_t i = 0; i < parsed.size(); ++i)
            EXPECT_TRUE(lines[static_cast<qsizetype>(i)].endsWith(parsed[i].text)) << parsed[i].text.toStdString();
    }
}

// Minutes of speech in many windows: the seek from each window's last
// timestamp must neither skip a sentence nor say one again.
TEST_F(DraftCommand, MinutesOfSpeechAreDraftedSentenceBySentenceAcrossTheWindowsWithoutRepeating)
{
    SKIP_WITHOUT_TEST_MODEL();
    const std::vector<std::string> said = {
        "The train to the coast leaves from the northern station every hour.",
        "My sister keeps three old bicycles in the garage behind her house.",
        "We planted tomatoes and beans along the fence last spring.",
        "The museum is closed on Mondays but open late on Fridays.",
        "He forgot his umbrella and walked home in the heavy rain.",
        "The children built a castle of sand near the water.",
        "Please send the letter before the office closes tonight.",
        "A small dog was sleeping under the kitchen table all afternoon.",
        "The doctor asked her to drink more water and rest for a week.",
        "They painted the bedroom walls a pale shade of green.",
        "Our neighbour plays the piano every evening after dinner.",
        "The bridge over the river was repaired during the summer.",
        "She bought fresh bread and cheese at the market on Saturday.",
        "The pilot told the passengers that the flight would land soon.",
        "An old clock in the hall stopped at a quarter past seven.",
        "We watched the stars from the hill until it grew too cold.",
        "The teacher wrote the answers on the board for the whole class.",
        "Fresh snow covered the mountain road early this morning.",
        "The baker opens his shop at six and sells out by noon.",
        "A strong wind blew the leaves across the empty parking lot.",
        "The library will hold a reading for young children on Sunday.",
        "My grandfather repaired radios in a workshop near the harbour.",
        "The soup needs more salt and a little black pepper.",
        "After the concert we took a taxi back to the hotel.",
    };
    const Speech speech = Say(said, 3.0, Folder(QStringLiteral("said")));
    ASSERT_GT(speech.seconds(), 120.0) << "too short to need several windows";
    const QString recording = Record(speech, Folder(QStringLiteral("said")), QStringLiteral("minutes.wav"));

    const Ended run =
        RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), TestModel, QStringLiteral("--language"),
                    QStringLiteral("en"), QStringLiteral("--format"), QStringLiteral("srt"), recording},
                   Environment());
    ASSERT_EQ(run.exitCode, 0) << Described(run);
    const std::vector<Cue> cues = ParseCues(run.out, true);
    ASSERT_FALSE(cues.empty()) << Described(run);
    ExpectCuesInOrderWithin(cues, speech.seconds());

    // Each sentence is heard where it was said: most of its words are in the
    // cues that lie over it (a little slack for the timestamps' rounding).
    // The smallest model mishears a word now and then; a window skipped or
    // decoded twice moves whole sentences.
    int misplaced = 0;
    std::string which;
    for (std::size_t i = 0; i < said.size(); ++i) {
        const Speech::Span span = speech.spans[i];
        QStringList there;
        for (const Cue& cue : cues) {
            if (cue.end >= span.start - 1.0 && cue.start <= span.end + 1.0)
                there += Words(cue.text);
        }
        const QStringList words = Words(QString::fromStdString(said[i]));
        const auto found =
            std::count_if(words.begin(), words.end(), [&there](const QString& word) { return there.contains(word); });
        if (2 * found < words.size()) {
            ++misplaced;
            which += "sentence " + std::to_string(i + 1) + " not heard where it was said, at " +
                std::to_string(span.start) + " s\n";
        }
    }
    EXPECT_LE(misplaced, 1) << which << run.out.toStdString();

    // No phrase is said again: no two cues alike, and no run of four words
    // more often than the recording says it.
    std::map<QString, int> phrases;
    const QStringList heard = Words(
        run.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("[a-zA-Z]"))).join(QLatin1Char(' ')));
    for (qsizetype i = 0; i + 4 <= heard.size(); ++i)
        ++phrases[heard.mid(i, 4).join(QLatin1Char(' '))];
    for (const auto& [phrase, times] : phrases)
        EXPECT_LE(times, 1) << "\"" << phrase.toStdString() << "\" " << times << " times: " << run.out.toStdString();
    for (std::size_t i = 1; i < cues.size(); ++i)
        EXPECT_NE(cues[i].text, cues[i - 1].text) << "cue " << i + 1 << " repeats the one before";
}

TEST_F(DraftCommand, SilenceAndSteadyNoiseGiveNoWords)
{
    SKIP_WITHOUT_TEST_MODEL();
    const struct {
        const char* name;
        const char* source;
    } sounds[] = {
        {"silence.wav", "anullsrc=r=16000:cl=mono"},
        {"white-noise.flac", "anoisesrc=r=16000:c=white:a=0.2:s=3"},
        {"pink-noise.m4a", "anoisesrc=r=44100:c=pink:a=0.3:s=5"},
        {"brown-noise.wav", "anoisesrc=r=22050:c=brown:a=0.5:s=7"},
    };
    for (const auto& sound : sounds) {
        SCOPED_TRACE(sound.name);
        const QString path = Folder(QStringLiteral("sounds")) + QLatin1Char('/') + QLatin1String(sound.name);
        ASSERT_TRUE(hollisk::testing::RunFfmpeg({"-f", "lavfi", "-i", sound.source, "-t", "40", path.toStdString()}));
        const Ended run =
            RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), TestModel, path}, Environment());
        EXPECT_EQ(run.exitCode, 0) << Described(run);
        EXPECT_EQ(run.out, QString()) << Described(run);
    }
}

// A model folder with a damaged file: the program ends with the reason, and
// does not crash or draft.
TEST_F(DraftCommand, ADamagedModelFolderEndsWith1AndOneSentence)
{
    SKIP_WITHOUT_TEST_MODEL();
    // The real files, fetched by the program into the tests' cache.
    const Ended fetched =
        RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), TestModel, AnyRecording()}, Environment());
    ASSERT_EQ(fetched.exitCode, 0) << Described(fetched);
    std::filesystem::path snapshot = TestHubCache.toStdString() + "/models--openai--whisper-tiny";
    {
        std::ifstream ref(snapshot / "refs" / "main");
        std::string commit;
        std::getline(ref, commit);
        snapshot /= "snapshots/" + commit;
    }
    const std::uintmax_t weights = std::filesystem::file_size(snapshot / "model.safetensors");
    const struct {
        const char* damage;
        const char* file;
        std::uintmax_t keptBytes; // of the real file; the rest is cut
        const char* replacement; // written instead, when not null
    } damages[] = {
        {"weights cut in half", "model.safetensors", weights / 2, nullptr},
        {"weights cut inside their header", "model.safetensors", 100, nullptr},
        {"weights empty", "model.safetensors", 0, nullptr},
        {"configuration not JSON", "config.json", 0, "{\"d_model\": 384,"},
        {"vocabulary not JSON", "vocab.json", 0, "not json"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.damage);
        const std::filesystem::path folder = Folder(QStringLiteral("damaged model")).toStdString();
        for (const auto& entry : std::filesystem::directory_iterator(snapshot)) {
            std::filesystem::remove(folder / entry.path().filename());
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename()); // through the link
        }
        if (damage.replacement != nullptr)
            std::ofstream(folder / damage.file, std::ios::trunc) << damage.replacement;
        else
            std::filesystem::resize_file(folder / damage.file, damage.keptBytes);
        const Ended run = RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"),
                                      QString::fromStdString(folder.string()), AnyRecording()},
                                     EmptyCacheEnvironment(), 60000);
        ExpectOneSentence(run, 1);
    }
}

// Where the model cannot be had, the program says so at once, without the
// hub's answer in an endless wait.
TEST_F(DraftCommand, AModelThatCannotBeHadEndsWith1AndOneSentence)
{
    const QString recording = AnyRecording();
    QProcessEnvironment offline = EmptyCacheEnvironment();
    offline.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));
    QProcessEnvironment unreachable = EmptyCacheEnvironment();
    unreachable.remove(QStringLiteral("HF_HUB_OFFLINE"));
    unreachable.insert(QStringLiteral("HF_ENDPOINT"), QStringLiteral("http://127.0.0.1:9")); // nothing listens
    const struct {
        const char* why;
        QProcessEnvironment environment;
        QString model;
        const char* said; // a word the sentence must hold
    } cases[] = {
        {"offline with an empty cache", offline, TestModel, "offline"},
        {"an unreachable hub", unreachable, TestModel, "reach"},
        {"a folder that holds no model", offline, Folder(QStringLiteral("no model")), "no Whisper model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Ended run = RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), c.model, recording},
                                     c.environment, 60000);
        ExpectOneSentence(run, 1);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.said), Qt::CaseInsensitive)) << Described(run);
    }
}

TEST_F(DraftCommand, ARecordingThatCannotBeReadEndsWith1AndOneSentence)
{
    QFile broken(Folder(QStringLiteral("recordings")) + QStringLiteral("/broken.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("RIFF\x10\0\0\0WAVEjunk", 16);
    broken.close();
    for (const QString& path : {broken.fileName(), scratch.filePath(QStringLiteral("missing.wav"))}) {
        SCOPED_TRACE(path.toStdString());
        ExpectOneSentence(RunHollisk({QStringLiteral("--draft"), QStringLiteral("--model"), TestModel, path},
                                     EmptyCacheEnvironment(), 60000),
                          1);
    }
}

TEST_F(DraftCommand, AWrongCommandLineEndsWith2)
{
    const QString recording = AnyRecording();
    const QStringList wrong[] = {
        {QStringLiteral("--draft")},
        {QStringLiteral("--draft"), QStringLiteral("--format"), QStringLiteral("docx"), recording},
        {QStringLiteral("--draft"), recording, QStringLiteral("--model")},
        {QStringLiteral("--draft"), QStringLiteral("--play"), recording},
        {QStringLiteral("--model"), TestModel, recording},
    };
    for (const QStringList& arguments : wrong) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Ended run = RunHollisk(arguments, EmptyCacheEnvironment(), 60000);
        EXPECT_TRUE(run.finished) << Described(run);
        EXPECT_EQ(run.exitCode, 2) << Described(run);
        EXPECT_TRUE(run.out.isEmpty()) << Described(run);
        EXPECT_FALSE(run.err.isEmpty()) << Described(run);
    }
}

} // namespace
