#include "recording_corpus.h"
#include "tests/support/wav_fixture.h"
#include "tests/ui/window_fixture.h"

#include "platform/audio/recording_formats.h"
#include "platform/forms/handler_boundary.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <sndfile.h>

#include <climits>
#include <filesystem>
#include <sys/stat.h>

using namespace hollisk;
using hollisk::testing::WindowTest;

using hollisk::testing::Later;
using hollisk::testing::PumpUntil;

using Loading = WindowTest;

TEST_F(Loading, SetsTheWindowUpFromTheRoundedLength)
{
    struct Case {
        std::int64_t lengthMs;
        int seconds;
    };
    // Lengths around the rounding edges: 500 rounds to 0, 1500 to 1, 2500 to 2.
    const Case cases[] = {{10400, 10}, {3000, 3}, {500, 0}, {501, 1}, {1500, 1}, {2500, 2}, {9500, 10}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthMs);
        const std::string path = "/recordings/take " + std::to_string(c.lengthMs) + ".wav";
        LoadRecording(path, c.lengthMs);
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_EQ(form->Label4->Caption().toStdString(), "take " + std::to_string(c.lengthMs) + ".wav");
        for (auto* bar : {form->ScrollBar1, form->ScrollBar2}) {
            EXPECT_EQ(bar->Min(), 0);
            EXPECT_EQ(bar->Max(), c.seconds);
            EXPECT_EQ(bar->Position(), 0);
        }
        EXPECT_EQ(form->SpinEdit1->MaxValue(), c.seconds);
        // Only the limit changes: the field still shows what it showed.
        EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("6"));
        EXPECT_EQ(form->Label5->Caption(), QStringLiteral("00.00"));
    }
    EXPECT_EQ(audio->log.opened.size(), std::size(cases));
    // Each open closed the recording before it.
    EXPECT_EQ(audio->log.closed.size(), std::size(cases) - 1);
}

TEST_F(Loading, DialogOffersEveryRecordingTypeFromHomeAndTheLastConfirmedPath)
{
    QString filter;
    forms::TOpenDialog::SetExecutor([&](forms::TOpenDialog& dialog) {
        filter = dialog.Filter;
        EXPECT_EQ(dialog.InitialDir, QDir::homePath());
        shownWith.push_back(dialog.FileName.toStdString());
        dialog.FileName = QStringLiteral("/r/a.wav");
        return true;
    });
    audio->AddRecording("/r/a.wav", 4000);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(shownWith.size(), 2u);
    EXPECT_EQ(shownWith[0], "");
    EXPECT_EQ(shownWith[1], "/r/a.wav");

    // Name and patterns by turns: WAV first, so selected; then every
    // recording at once; then one type for each kind of recording the player
    // opens; then all files.
    const QString allRecordings = QStringLiteral(
        "*.wav;*.rf64;*.w64;*.flac;*.ogg;*.oga;*.opus;*.mp3;*.aif;*.aiff;*.aifc;*.caf;*.m4a;*.mp4;*.m4b;*.m4v;"
        "*.mov;*.qt;*.3gp;*.3gpp;*.3g2;*.webm;*.mka;*.mkv;*.wma;*.wmv;*.asf;*.amr;*.awb;*.dss;*.ac3;*.aac;*.adts");
    const QStringList expected = {
        QStringLiteral("WAV Files"),
        QStringLiteral("*.wav"),
        QStringLiteral("All Recordings"),
        allRecordings,
        QStringLiteral("RF64 and Wave64 Files"),
        QStringLiteral("*.rf64;*.w64"),
        QStringLiteral("FLAC Files"),
        QStringLiteral("*.flac"),
        QStringLiteral("Ogg Vorbis and Opus Files"),
        QStringLiteral("*.ogg;*.oga;*.opus"),
        QStringLiteral("MP3 Files"),
        QStringLiteral("*.mp3"),
        QStringLiteral("AIFF Files"),
        QStringLiteral("*.aif;*.aiff;*.aifc"),
        QStringLiteral("CAF Files"),
        QStringLiteral("*.caf"),
        QStringLiteral("MP4 and M4A Files"),
        QStringLiteral("*.m4a;*.mp4;*.m4b;*.m4v"),
        QStringLiteral("QuickTime Files"),
        QStringLiteral("*.mov;*.qt"),
        QStringLiteral("3GP Files"),
        QStringLiteral("*.3gp;*.3gpp;*.3g2"),
        QStringLiteral("WebM Files"),
        QStringLiteral("*.webm"),
        QStringLiteral("Matroska Files"),
        QStringLiteral("*.mka;*.mkv"),
        QStringLiteral("Windows Media Files"),
        QStringLiteral("*.wma;*.wmv;*.asf"),
        QStringLiteral("AMR Files"),
        QStringLiteral("*.amr;*.awb"),
        QStringLiteral("DSS Files"),
        QStringLiteral("*.dss"),
        QStringLiteral("AC-3 Files"),
        QStringLiteral("*.ac3"),
        QStringLiteral("AAC Files"),
        QStringLiteral("*.aac;*.adts"),
        QStringLiteral("All Files"),
        QStringLiteral("*"),
    };
    EXPECT_EQ(filter.split(QLatin1Char('|')), expected);
    EXPECT_TRUE(filter.startsWith(QStringLiteral("WAV Files|*.wav|"))) << filter.toStdString();
    EXPECT_TRUE(forms::TOpenDialog::NameFilter(filter).startsWith(QStringLiteral("WAV Files (*.wav);;")));
}

TEST_F(Loading, CancellingChangesNothing)
{
    LoadRecording("/r/first.wav", 20000);
    Load(std::nullopt);
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("first.wav"));
    EXPECT_EQ(form->ScrollBar2->Max(), 20);
    EXPECT_TRUE(audio->log.closed.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Loading, NamesWithOddCharactersShowAsTheyAre)
{
    for (const std::string name : {"Tom & Jerry.wav", "say \"hi\".wav", "Gespräch – Ü 1.wav", "x.WAV"}) {
        LoadRecording("/r/" + name, 1000);
        EXPECT_EQ(form->Label4->Caption(), QString::fromStdString(name));
    }
}

TEST_F(Loading, AFailedOpenLeavesTheOldNameButNoRecording)
{
    LoadRecording("/r/good.wav", 20000);
    Load("/r/missing.wav");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Box("The file \"/r/missing.wav\" does not exist."));
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("good.wav"));
    EXPECT_EQ(form->ScrollBar2->Max(), 20);
    EXPECT_EQ(form->SpinEdit1->MaxValue(), 20);
    EXPECT_FALSE(form->MediaPlayer1->IsOpen());
    Play();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], Box("No MCI device open."));
}

TEST_F(Loading, KeepsTheStartSelectorsLoopStateWhenItResetsIt)
{
    LoadRecording("/r/long.wav", 60000);
    form->ScrollBar2->setFocus();
    QTest::keyClick(form->ScrollBar2, Qt::Key_End);
    ASSERT_EQ(form->ScrollBar2->Position(), 60);
    ASSERT_EQ(form->segmentStartMs(), 60000);
    LoadRecording("/r/short.wav", 20000);
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
    EXPECT_EQ(form->ScrollBar2->Max(), 20);
    // Setting the selector from code is not a user's move.
    EXPECT_EQ(form->segmentStartMs(), 60000);
    EXPECT_TRUE(form->startMoved());
}

// Through the real sound service: bad files give a clear message and the
// program keeps working.
class LoadFromDisk : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        forms::TMediaPlayer::SetAudioService(nullptr);
    }
    hollisk::testing::WavFixture files;
};

TEST_F(LoadFromDisk, BadFilesAreReportedAndGoodOnesStillOpen)
{
    const std::string bad[] = {
        files.Path("missing.wav"),
        files.MakeFile("empty.wav", ""),
        files.MakeFile("notes.wav", "these are not samples\n"),
        files.MakeFile("truncated.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16)),
        files.Path(""),
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        boxes.clear();
        Load(path);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(form->Label4->Caption(), QStringLiteral("File:"));
        EXPECT_FALSE(form->MediaPlayer1->IsOpen());
    }
    boxes.clear();
    Load(files.MakeWav("fine & dandy.wav", 10400));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("fine & dandy.wav"));
    EXPECT_EQ(form->ScrollBar2->Max(), 10);
}

// However long a file's name, the box that names it stays short: the name
// keeps its start and its end, and the reason is whole. The cut never splits
// a character: the "é" across the 32nd byte goes whole.
TEST_F(LoadFromDisk, ALongNameIsShortenedInTheMiddleInTheBox)
{
    const std::string name = std::string(31, 'a') + "\u00e9" + std::string(200, 'b') + ".wav";
    Load(files.Path(name));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0],
        Box("The recording \"" + std::string(31, 'a') + "\u2026" + std::string(28, 'b') + ".wav\" does not exist."));
}

// A FLAC file cut short opens with the length that can be read, the window
// set up for it, and the box says how much of it plays.
TEST_F(LoadFromDisk, AFileCutShortOpensWithWhatCanBeReadAndTheBoxSaysSo)
{
    const std::string path = files.Path("cut.flac");
    audio::corpus::writeRecording(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 8000 * 4);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    Load(path);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(Box("The recording \"cut.flac\" is cut short: "), 0), 0u) << boxes[0];
    EXPECT_TRUE(form->MediaPlayer1->IsOpen());
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("cut.flac"));
    EXPECT_LT(form->ScrollBar2->Max(), 4);
    EXPECT_EQ(form->ScrollBar2->Max(), (form->MediaPlayer1->Length() + 500) / 1000);
}

// A file named on the command line or dropped on the window opens as one
// confirmed in the dialog.
TEST_F(Loading, OpeningAFileByNameIsLoadWithoutTheDialog)
{
    const QString relative = QStringLiteral("takes/../takes/first take.wav");
    const std::string absolute = QDir::current().absoluteFilePath(QStringLiteral("takes/first take.wav")).toStdString();
    audio->AddRecording(absolute, 10400);
    form->ScrollBar2->SetPosition(40);
    form->OpenFile(forms::SystemFileName::FromText(relative));
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(audio->log.opened, std::vector<std::string>{absolute});
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("first take.wav"));
    for (auto* bar : {form->ScrollBar1, form->ScrollBar2}) {
        EXPECT_EQ(bar->Max(), 10);
        EXPECT_EQ(bar->Position(), 0);
    }
    EXPECT_EQ(form->SpinEdit1->MaxValue(), 10);
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("00.00"));
    // The dialog remembers the full path, as if it had been confirmed there.
    Load(std::nullopt);
    EXPECT_EQ(shownWith, std::vector<std::string>{absolute});

    // A failure is Load's: reported, the old recording closed, its name kept.
    // Its callers report what it throws, as a dispatched Load is reported.
    forms::Guarded([this] { form->OpenFile(forms::SystemFileName("/r/missing.wav")); })();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Box("The file \"/r/missing.wav\" does not exist."));
    EXPECT_FALSE(form->MediaPlayer1->IsOpen());
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("first take.wav"));
    EXPECT_EQ(form->ScrollBar2->Max(), 10);
}

class Dropping : public WindowTest {
protected:
    // Drags the data onto the window at a point of it, as the window system
    // delivers a drag from a file manager, and drops it there if the window
    // takes it. True when the drop was accepted.
    bool DragAndDrop(const QMimeData& data, QPoint at)
    {
        QWindow* window = form->windowHandle();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(window, &enter);
        if (!enter.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            return false;
        }
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }

    static std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }

    QPoint Over(QWidget* control) const { return control->mapTo(form, control->rect().center()); }

    hollisk::testing::WavFixture files;
};

TEST_F(Dropping, OneLocalFileIsTakenAnythingElseIsRefused)
{
    const std::string wav = files.MakeWav("dropped.wav", 3000);
    const std::string other = files.MakeWav("other.wav", 3000);
    audio->AddRecording(wav, 3000);
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(wav));
    auto text = std::make_unique<QMimeData>();
    text->setText(QString::fromStdString(wav));
    // A folder whose name is not text: its URL carries the bytes.
    QByteArray notText = QByteArray::fromStdString(files.Path("-"));
    notText.chop(1);
    notText += "\xff\xfe";
    ASSERT_EQ(::mkdir(notText.constData(), 0700), 0);
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
        bool taken;
    };
    Case cases[] = {
        {"one local file", Urls({file}), true},
        {"two files", Urls({file, QUrl::fromLocalFile(QString::fromStdString(other))}), false},
        {"a remote file", Urls({QUrl(QStringLiteral("https://example.org/take.wav"))}), false},
        {"a file on another machine", Urls({QUrl(QStringLiteral("file://otherhost/take.wav"))}), false},
        {"a folder", Urls({QUrl::fromLocalFile(QDir::tempPath())}), false},
        {"a folder whose name is not text", Urls({forms::SystemFileName(notText).Url()}), false},
        {"no file at all", Urls({}), false},
        {"a path as text", std::move(text), false},
    };
    for (Case& c : cases) {
        for (QWidget* target : std::initializer_list<QWidget*>{form->Button1, form->SpinEdit1, form->Label4}) {
            SCOPED_TRACE(std::string(c.what) + " over " + target->metaObject()->className());
            EXPECT_EQ(DragAndDrop(*c.data, Over(target)), c.taken);
        }
    }
    // Nothing opens until the drop is over; then the taken one, once per drop.
    EXPECT_TRUE(audio->log.opened.empty());
    ASSERT_TRUE(PumpUntil([this] { return audio->log.opened.size() == 3; }));
    for (const std::string& opened : audio->log.opened)
        EXPECT_EQ(opened, wav);
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("dropped.wav"));
    EXPECT_EQ(form->ScrollBar2->Max(), 3);
    EXPECT_EQ(form->OpenDialog1->FileName.toStdString(), wav);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Dropping, AFileDroppedDuringARunOpensAndTheRunGoesOn)
{
    audio->AddRecording("/r/first.wav", 10000);
    const std::string second = files.MakeWav("second.wav", 20000);
    audio->AddRecording(second, 20000);
    Load("/r/first.wav");
    bool dropped = false;
    audio->OnPlay = [&](int play) {
        if (play == 2)
            Later([&] {
                dropped = DragAndDrop(*Urls({QUrl::fromLocalFile(QString::fromStdString(second))}), Over(form->Label5));
            });
        if (play == 6)
            Later([this] { form->CheckBox1->setChecked(true); });
    };
    Play();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(audio->log.opened, (std::vector<std::string>{"/r/first.wav", second}));
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("second.wav"));
    // The run went on in the new recording after the drop.
    ASSERT_GE(audio->log.plays.size(), 6u);
    EXPECT_EQ(audio->log.plays.back().file, second);
}

TEST_F(Dropping, AFileThatFailsToOpenIsReportedAndTheWindowGoesOn)
{
    const std::string notes = files.MakeFile("notes.wav", "not a recording");
    ASSERT_TRUE(DragAndDrop(*Urls({QUrl::fromLocalFile(QString::fromStdString(notes))}), Over(form->Button2)));
    ASSERT_TRUE(PumpUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("File:"));
    EXPECT_FALSE(form->MediaPlayer1->IsOpen());
}

// A dropped file's name reaches the system as the bytes its URL stands for,
// text or not; one that no file can have (a NUL in it, more bytes than a
// path takes) is refused with a short message that says so, and nothing
// opens. The drop itself is taken, as its URL is a local file's.
TEST_F(Dropping, ANameGoesToTheSystemAsItsBytesOrIsRefusedAsNoFileName)
{
    const std::string notText = "/r/\xff\xfe.wav";
    audio->AddRecording(notText, 3000);
    audio->AddRecording("/r/mono_8k.wav", 3000);
    const QString longest = QStringLiteral("file:///") + QString(PATH_MAX - 2, QLatin1Char('a'));
    const std::string longestPath = "/" + std::string(PATH_MAX - 2, 'a');
    audio->AddRecording(longestPath, 3000);
    struct Case {
        const char* what;
        QString url;
        std::vector<std::string> opened;
        QString caption;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"bytes that are not UTF-8",
         QStringLiteral("file:///r/%FF%FE.wav"),
         {notText},
         QStringLiteral("\uFFFD\uFFFD.wav"),
         {}},
        {"a NUL after the name of another file",
         QStringLiteral("file:///r/mono_8k.wav%00.txt"),
         {},
         QStringLiteral("File:"),
         {Box("\"mono_8k.wav\uFFFD.txt\" is not a valid file name: it holds a NUL character.")}},
        {"a NUL inside the name",
         QStringLiteral("file:///r/mono%00_8k.wav"),
         {},
         QStringLiteral("File:"),
         {Box("\"mono\uFFFD_8k.wav\" is not a valid file name: it holds a NUL character.")}},
        {"one byte more than a path takes",
         longest + QLatin1Char('a'),
         {},
         QStringLiteral("File:"),
         {Box("\"" + std::string(32, 'a') + "\u2026" + std::string(32, 'a') +
              "\" is not a valid file name: it is 4096 bytes long, and this system takes at most 4095.")}},
        {"the longest a path takes", longest, {longestPath}, QString(PATH_MAX - 2, QLatin1Char('a')), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audio->log.opened.clear();
        boxes.clear();
        form->Label4->SetCaption(QStringLiteral("File:"));
        ASSERT_TRUE(DragAndDrop(*Urls({QUrl(c.url)}), Over(form->Label4)));
        ASSERT_TRUE(PumpUntil([&] { return !audio->log.opened.empty() || !boxes.empty(); }));
        EXPECT_EQ(audio->log.opened, c.opened);
        EXPECT_EQ(form->Label4->Caption(), c.caption);
        EXPECT_EQ(boxes, c.boxes);
    }
}

// A length of 2^31 ms or more does not fit the 32-bit milliseconds the window
// works in: Load refuses it before anything is set up, and nothing wraps
// (2^32 ms + 5 s does not read as 5 s). Sparse files at 1 kHz, where a frame
// is a millisecond.
TEST_F(LoadFromDisk, ALengthOf2To31MsOrMoreIsRefusedAtLoadAndNothingWraps)
{
    Load(files.MakeWav("good.wav", 20000));
    struct Case {
        const char* name;
        std::uint64_t ms;
    };
    const Case cases[] = {{"month.rf64", std::uint64_t{1} << 31}, {"wraps.rf64", (std::uint64_t{1} << 32) + 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        audio::corpus::writeSparseLong(files.Path(c.name), false, 1000, c.ms);
        Load(files.Path(c.name));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  Box("\"" + std::string(c.name) +
                      "\" cannot be played: it is longer than the 24 days this program can address."));
        EXPECT_FALSE(form->MediaPlayer1->IsOpen());
        EXPECT_EQ(form->Label4->Caption(), QStringLiteral("good.wav"));
        EXPECT_EQ(form->ScrollBar1->Max(), 20);
        EXPECT_EQ(form->ScrollBar2->Max(), 20);
        EXPECT_EQ(form->SpinEdit1->MaxValue(), 20);
    }

    // One millisecond less loads, its length in whole seconds.
    boxes.clear();
    audio::corpus::writeSparseLong(files.Path("longest.rf64"), false, 1000, (std::uint64_t{1} << 31) - 1);
    Load(files.Path("longest.rf64"));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("longest.rf64"));
    EXPECT_EQ(form->ScrollBar1->Max(), 2147484);
    EXPECT_EQ(form->SpinEdit1->MaxValue(), 2147484);
}
