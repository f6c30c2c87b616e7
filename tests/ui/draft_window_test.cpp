// The draft window over a drafting engine of the test's own: what it shows
// of a draft, the marks that follow the loop, the line that moves the start,
// the segment's words copied, the exports, a draft stopped, one kept and
// shown again, and the engine's failures, with the main window beside it.
#include "platform/forms/accessibility.h"
#include "platform/speech/draft_cache.h"
#include "platform/speech/draft_export.h"
#include "tests/platform/speech/scripted_model.h"
#include "tests/support/configuration_folder.h"
#include "tests/ui/window_fixture.h"
#include "ui/draft_view.h"
#include "ui/draft_window.h"
#include "ui/place_memory.h"
#include "ui/timestamp_controls.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <thread>

using namespace hollisk;
using hollisk::testing::PumpUntil;

namespace {

// Times are in seconds, and the text keeps its leading blank, so a phrase's words joined give the
// phrase.
speech::DraftWord word(const char* text, double start, double end) { return {text, start, end, 0.9}; }

// A short draft with words at the edges of the segments the tests ask for.
speech::Draft cannedDraft()
{
    speech::Draft draft;
    draft.language = "en";
    draft.complete = true;
    // Five phrases make four lines, because the one at 20 s holds only a blank. The word times
    // decide which 6 s segment a word falls in by its middle: "We" has its middle at 5.7 s, "Then"
    // at 11.4 s and "the" at 12.1 s. The last phrase has no words, so only its own times, with a
    // middle at 67.5 s, can place it. Changing a time here changes what the marking and copying
    // tests expect.
    draft.segments = {
        {0,
         4,
         " Good morning everyone.",
         {word(" Good", 0, 0.4), word(" morning", 0.4, 1), word(" everyone.", 1, 1.8)}},
        {5.5,
         9,
         " We begin at six.",
         {word(" We", 5.5, 5.9), word(" begin", 5.9, 6.5), word(" at", 6.5, 6.8), word(" six.", 6.8, 7.4)}},
        {11,
         14,
         " Then the weather.",
         {word(" Then", 11, 11.8), word(" the", 11.9, 12.3), word(" weather.", 12.3, 13)}},
        {20, 22, " ", {}},
        {65, 70, " Untimed phrase.", {}},
    };
    return draft;
}

// The times are cut down to whole seconds, not rounded: the phrase at 5.5 s reads 00:00:05. The
// tests compare these lines both with a fresh draft and with one read back from the cache.
const QStringList CannedLines{
    QStringLiteral("[00:00:00] Good morning everyone."),
    QStringLiteral("[00:00:05] We begin at six."),
    QStringLiteral("[00:00:11] Then the weather."),
    QStringLiteral("[00:01:05] Untimed phrase."),
};

// A decoder that waits in its first step until the test lets it go.
class HeldModel : public speech::testing::ScriptedModel {
public:
    using ScriptedModel::ScriptedModel;
    std::span<const float> decode(std::span<const std::int32_t> tokens) override
    {
        // Set before the wait, so the test can tell that the worker has arrived here and is inside
        // a decoding step.
        held = true;
        std::unique_lock lock(mutex_);
        // The predicate covers a release that comes before the wait begins, as well as spurious
        // wake-ups. Since free_ is never set back, later steps pass straight through.
        released_.wait(lock, [this] { return free_; });
        return ScriptedModel::decode(tokens);
    }
    // May be called more than once: the cancelling test lets the model go itself, and TearDown
    // does so again.
    void Release()
    {
        std::lock_guard lock(mutex_);
        free_ = true;
        released_.notify_all();
    }
    // Atomic because the drafting thread writes it while the test's thread polls it.
    std::atomic<bool> held{false};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

// The fixture gives each test a window whose engine it controls. The engine's functions capture
// the fixture and read its fields when they run, so a test sets downloadBytes, lookUpFailure,
// draftFailure or held before it asks for a draft. What the drafting thread reports back goes
// through the atomic fields.
class DraftWindowTest : public hollisk::testing::WindowTest {
protected:
    void SetUp() override
    {
        // First, because the window is taken from the form just below.
        WindowTest::SetUp();
        ASSERT_TRUE(cache_.isValid() && files_.isValid());
        window = form->Drafts;
        // Replaced before a test body runs, so a test drafts with the real engine only if it sets
        // that engine itself.
        window->Service().SetEngine(engine());
    }

    void TearDown() override
    {
        // A worker still waiting in decode would never return by itself, for instance after an
        // assertion ended the test early. It has to be let go before the window is torn down.
        if (held)
            held->Release();
        // The sink a test installs may refer to that test's local variables, which are gone by
        // now, so it is removed before the teardown can raise more events.
        forms::SetScreenReaderSink({});
        WindowTest::TearDown();
    }

    // The engine the window drafts with: the canned draft, reported phrase
    // by phrase; or a failure; or a real transcriber over a held model.
    ui::DraftingEngine engine()
    {
        ui::DraftingEngine fake;
        // Answers how much would have to be fetched for the model: 0 means it is already here, and
        // an exception stands for a look-up that failed, which ends the request before a box is
        // shown.
        fake.downloadBytes = [this](const std::string&) -> std::int64_t {
            if (lookUpFailure)
                throw std::runtime_error(*lookUpFailure);
            return downloadBytes;
        };
        fake.draft = [this](const ui::DraftRequest& request, const speech::DraftingProgressFunction& progress,
                            const std::atomic<bool>& stop) {
            // Counted before the possible failure, so drafts tells how often drafting was begun,
            // not how often it succeeded.
            ++drafts;
            // On Linux a pid of 0 means the calling thread, so this reads the policy of the thread
            // that drafts and must be called from inside this function.
            policy = sched_getscheduler(0);
            offTheGuiThread = std::this_thread::get_id() != guiThread_;
            threads = request.threads;
            if (draftFailure)
                throw std::runtime_error(*draftFailure);
            // Read when the draft runs, so the held model has to be in place before the box is
            // agreed to.
            if (held)
                return draftWithHeldModel(request, progress, stop);
            const speech::Draft draft = cannedDraft();
            // Each report carries one phrase, as a view of a single element of the local draft.
            // The view is good only during the call, because the draft goes when this function
            // returns. The total of 80 s matches the 80000 ms of the talk recording.
            for (std::size_t i = 0; i < draft.segments.size(); ++i)
                progress({speech::DraftingProgress::Stage::Drafting,
                          {},
                          draft.segments[i].end,
                          80,
                          std::span(draft.segments).subspan(i, 1)});
            return draft;
        };
        // The prefix makes a key differ from the model's name, so a test can see that the draft
        // was filed under the key and not under the bare name.
        fake.modelKey = [](const std::string& model) { return "key:" + model; };
        // The folder belongs to this fixture object, and GoogleTest makes a new one for each test,
        // so no draft kept by one test turns up in another.
        fake.cacheFolder = cache_.path().toStdString();
        return fake;
    }

    // Runs the real transcriber over a 600 s clock, so that stopping goes through its own check of
    // the stop flag. The request and the progress function are left unused: the test looks only at
    // where the work ends.
    speech::Draft draftWithHeldModel(const ui::DraftRequest&, const speech::DraftingProgressFunction&,
                                     const std::atomic<bool>& stop)
    {
        speech::Transcriber transcriber(*held, vocabulary_.tokenizer, {}, speech::testing::FakeLogMel);
        speech::testing::ClockAudio clock(600);
        speech::TranscribeOptions options;
        options.language = "en";
        options.wordTimestamps = false;
        return transcriber.transcribe(clock, options, &stop);
    }

    // Builds the model whose first decoding step blocks. Call it before asking for a draft,
    // because the engine looks at held only when the work starts.
    void useHeldModel()
    {
        speech::ModelDimensions dimensions;
        dimensions.vocabulary = vocabulary_.tokenizer.size();
        // The lambda's capture of v refers to the fixture's vocabulary_ and not to a local, so the
        // script stays usable after this function has returned.
        const auto& v = vocabulary_;
        held = std::make_unique<HeldModel>(
            dimensions,
            [&v](double, const std::vector<std::int32_t>& fed, int) {
                // A phrase from 0 to 2 s, then the window's end.
                const std::int32_t last = fed.back();
                // The script picks the next token from the last one fed. After the prompt, which
                // ends in the no-timestamps or the transcribe token, comes timestamp 0, then the
                // word, then timestamp 2, then the end of text, so each window yields one phrase.
                if (last == v.tokenizer.special().noTimestamps || last == v.tokenizer.special().transcribe)
                    return speech::testing::ScriptedModel::Step{v.timestamp(0)};
                if (last == v.timestamp(0))
                    return speech::testing::ScriptedModel::Step{v.word("Ġhello")};
                if (last == v.word("Ġhello"))
                    return speech::testing::ScriptedModel::Step{v.timestamp(2)};
                return speech::testing::ScriptedModel::Step{v.tokenizer.special().endOfText};
            },
            vocabulary_.tokenizer.special().noSpeech);
    }

    // A recording on the disk, so that it has an identity to keep its draft
    // under; the scripted sound service plays it.
    std::string recordingFile(const std::string& name, std::int64_t lengthMs)
    {
        // The file really exists and holds its own name, so two recordings of equal length still
        // differ in path and in content. The stream is a temporary, closed at the end of its
        // statement, so the text is written before the recording is added.
        const std::string path = files_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << name;
        audio->AddRecording(path, lengthMs);
        return path;
    }

    bool confirmationOpen() const
    {
        // Null while no box is open, so it is tested before it is used.
        const QMessageBox* box = window->Confirmation();
        return box != nullptr && box->isVisible();
    }

    // Asks for a draft and agrees to it in the box.
    void draftAndAgree()
    {
        window->RequestDraft();
        // The box need not be there when RequestDraft returns, so events are pumped until it
        // shows.
        ASSERT_TRUE(PumpUntil([this] { return confirmationOpen(); }));
        // Copied before the click, since the box and its text are gone once it is answered.
        confirmation = window->Confirmation()->text();
        for (QAbstractButton* button : window->Confirmation()->buttons()) {
            // Found by its text, so the click also proves that the agreeing button is labelled
            // Draft.
            if (button->text() == QStringLiteral("Draft"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    }

    void draftToTheEnd()
    {
        draftAndAgree();
        // Not drafting is also the state before the work has begun, so the count is asked for too:
        // the engine must have been entered and the service be idle again.
        ASSERT_TRUE(PumpUntil([this] { return drafts > 0 && !window->Service().Drafting(); }));
    }

    // Gives standard strings, which GoogleTest prints readably when a comparison fails.
    std::vector<std::string> markedWords() const
    {
        std::vector<std::string> words;
        for (const QString& marked : window->View()->MarkedWords())
            words.push_back(marked.toStdString());
        return words;
    }

    QStringList shownLines() const
    {
        // Splitting an empty text would otherwise give one empty string. Skipping the empty parts
        // makes an empty view an empty list, which the kept-draft test relies on.
        return window->View()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    ui::DraftWindow* window = nullptr;
    // 0 stands for a model that needs no download. The default appears in the box as 145 MB,
    // counted in millions of bytes.
    std::int64_t downloadBytes = 145'000'000;
    // When one of these two is set, the matching engine function throws it as its message, and the
    // window is expected to show that text after "No draft: ".
    std::optional<std::string> lookUpFailure;
    std::optional<std::string> draftFailure;
    std::unique_ptr<HeldModel> held;
    std::atomic<int> drafts{0};
    // Starts at -1, which is no scheduling policy, so a draft that never ran cannot be mistaken
    // for one run under the ordinary policy, whose value is 0.
    std::atomic<int> policy{-1};
    std::atomic<bool> offTheGuiThread{false};
    std::atomic<int> threads{0};
    QString confirmation;

private:
    // As members, these folders exist before SetUp runs and stay until after TearDown, so they
    // outlast the window that uses them.
    hollisk::testing::ConfigurationFolder configuration_;
    QTemporaryDir cache_;
    QTemporaryDir files_;
    // Taken while the fixture is constructed, which happens on the thread that later runs the test
    // body and the window's events.
    std::thread::id guiThread_ = std::this_thread::get_id();
    speech::testing::SmallVocabulary vocabulary_ = speech::testing::MakeSmallVocabulary({"Ġhello"}, {"en"});
};

TEST_F(DraftWindowTest, AgreedDraftIsMadeOffTheGuiThreadAtIdlePriorityAndShownALineAPhrase)
{
    LoadRecording("/r/talk.wav", 80000);
    std::vector<QString> told;
    // Installed before the draft is asked for, so the announcement at the start is caught as well.
    // Only the show events are kept, and of each the accessible name.
    forms::SetScreenReaderSink([&](QAccessibleEvent& event) {
        if (event.type() == QAccessible::ObjectShow)
            told.push_back(event.accessibleInterface()->text(QAccessible::Name));
    });
    draftToTheEnd();

    // The box names the default model, the size of its download and where the recording stays, so
    // the user knows all three before agreeing.
    EXPECT_TRUE(confirmation.contains(QStringLiteral("openai/whisper-base"))) << confirmation.toStdString();
    EXPECT_TRUE(confirmation.contains(QStringLiteral("145 MB"))) << confirmation.toStdString();
    EXPECT_TRUE(confirmation.contains(QStringLiteral("stays on this machine"))) << confirmation.toStdString();
    EXPECT_EQ(shownLines(), CannedLines);
    EXPECT_TRUE(offTheGuiThread);
    EXPECT_EQ(policy, SCHED_IDLE);
    // All the cores this process may run on but one (fewer than the
    // machine's under taskset or in a container).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    // With eight cores allowed this is seven. With a single one the subtraction gives 0, and the
    // maximum keeps one thread.
    EXPECT_EQ(threads, std::max(1, CPU_COUNT(&allowed) - 1));
    // Only the start is compared, so the sentence may go on. It counts lines shown, hence four for
    // the five phrases of the draft.
    EXPECT_TRUE(window->Status()->text().startsWith(QStringLiteral("Draft finished: 4 lines")))
        << window->Status()->text().toStdString();
    EXPECT_TRUE(window->DraftButton()->isEnabled());
    // Heard at the start and at the end, whichever window has the focus.
    EXPECT_NE(std::find(told.begin(), told.end(), QStringLiteral("drafting started")), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), QStringLiteral("draft finished, 4 lines")), told.end());
}

TEST_F(DraftWindowTest, TheBoxSaysWhenTheModelIsHereAndCancelInItDraftsNothing)
{
    LoadRecording("/r/talk.wav", 80000);
    // Set before the request, since the look-up that words the box reads it.
    downloadBytes = 0;
    window->RequestDraft();
    ASSERT_TRUE(PumpUntil([this] { return confirmationOpen(); }));
    EXPECT_TRUE(window->Confirmation()->text().contains(QStringLiteral("already on this machine")));
    // Modal to the draft window only: the main window goes on taking clicks.
    EXPECT_EQ(window->Confirmation()->windowModality(), Qt::WindowModal);
    QTest::mouseClick(window->Confirmation()->button(QMessageBox::Cancel), Qt::LeftButton);
    // Waits for the box to be gone, so a draft wrongly begun by Cancel would have had events to
    // show itself before the count is checked.
    ASSERT_TRUE(PumpUntil([this] { return !window->Confirmation(); }));
    EXPECT_EQ(drafts, 0);
    EXPECT_EQ(window->Status()->text(), QStringLiteral("No draft was made."));
}

TEST_F(DraftWindowTest, TheWordsOfTheSegmentAskedForAreMarkedAndKeptInView)
{
    LoadRecording("/r/talk.wav", 80000);
    draftToTheEnd();
    // The expected words follow from the middles. "Then" (11 to 11.8, middle 11.4) is in the
    // segment from 6 to 12 s, and "We" (5.5 to 5.9, middle 5.7) is not. The untimed phrase runs
    // from 65 to 70 s, so it begins before 66 s, yet its middle of 67.5 s puts it in the later
    // segment only.
    const struct {
        std::int32_t fromMs, toMs;
        std::vector<std::string> marked;
    } cases[] = {
        {0, 6000, {"Good", "morning", "everyone.", "We"}},
        // "We" is mostly before 6 s, "the" mostly after 12 s.
        {6000, 12000, {"begin", "at", "six.", "Then"}},
        {60000, 66000, {}},
        // A phrase without timed words is marked whole, by its middle.
        {66000, 72000, {"Untimed phrase."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromMs);
        // Sent straight from the form, as a stand-alone signal, so the marks are tested without
        // playing any sound.
        Q_EMIT form->SegmentPlayRequested(c.fromMs, c.toMs);
        EXPECT_EQ(markedWords(), c.marked);
    }

    // In a long draft, the marked line is scrolled into view.
    speech::Draft longDraft;
    // Phrase i starts at 2i s and its word has its middle at 2i + 0.5 s. The segment from 300 to
    // 302 s therefore holds just the word of phrase 150, at 300.5 s; its neighbours lie at 298.5
    // and 302.5 s.
    for (int i = 0; i < 200; ++i)
        longDraft.segments.push_back({i * 2.0, i * 2.0 + 2, " line", {word(" line", i * 2.0, i * 2.0 + 1)}});
    // Takes the usual engine and exchanges only its draft function. The long draft is captured by
    // copy, so the worker has one of its own and shares nothing with the test body.
    window->Service().SetEngine([&] {
        ui::DraftingEngine engine = this->engine();
        engine.draft = [longDraft](const ui::DraftRequest&, const speech::DraftingProgressFunction&,
                                   const std::atomic<bool>&) { return longDraft; };
        return engine;
    }());
    LoadRecording("/r/long.wav", 400000);
    draftToTheEnd();
    window->ShowWindow();
    // The view needs its real size on the screen before scrolling and the rectangles below mean
    // anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Q_EMIT form->SegmentPlayRequested(300000, 302000);
    ASSERT_EQ(markedWords(), std::vector<std::string>{"line"});
    // Every phrase has text and so gives one line, which makes the block's number the phrase's
    // number, counted from 0.
    const QTextBlock block = window->View()->document()->findBlockByNumber(150);
    const QRect shown = window->View()->viewport()->rect();
    const QRectF line = window->View()->cursorRect(QTextCursor(block));
    // Both rectangles are in the viewport's coordinates, so containment means that the line can be
    // seen without further scrolling.
    EXPECT_TRUE(shown.contains(line.toRect())) << line.top() << " in " << shown.height();
}

TEST_F(DraftWindowTest, EnterOrAClickOnALineMovesTheStartSelectorToItsTime)
{
    LoadRecording("/r/talk.wav", 80000);
    draftToTheEnd();
    window->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ui::DraftView* view = window->View();
    // Puts the caret at the start of a line, counted from 0. This alone must not move the start
    // selector; choosing the line does.
    const auto caretTo = [view](int line) {
        view->setTextCursor(QTextCursor(view->document()->findBlockByNumber(line)));
    };
    const struct {
        const char* how;
        int line;
        int second;
        std::function<void()> choose;
    } cases[] = {
        {"Enter", 2, 11, [view] { QTest::keyClick(view, Qt::Key_Return); }},
        {"keypad Enter", 1, 5, [view] { QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"click", 3, 65,
         [view] {
             // The caret's rectangle at the start of a line is very narrow, so the click goes 40
             // pixels to its right, onto the text of the line.
             const QRect line = view->cursorRect(QTextCursor(view->document()->findBlockByNumber(3)));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, line.center() + QPoint(40, 0));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // 40 is none of the expected seconds, so a key or click that does nothing fails, and so
        // does a result left over from the case before.
        form->ScrollBar2->SetPosition(40);
        caretTo(c.line);
        c.choose();
        // The selector moves in whole seconds: the phrase at 5.5 s sets it to 5.
        EXPECT_EQ(form->ScrollBar2->Position(), c.second);
    }
}

TEST_F(DraftWindowTest, CopySegmentDraftCopiesTheWordsInsideTheSegmentFromEitherWindow)
{
    LoadRecording("/r/talk.wav", 80000);
    draftToTheEnd();
    // Each start below opens a segment of 6 s: a start of 9 covers 9 to 15 s and so takes in the
    // whole phrase about the weather, while a start of 6 ends at 12 s, before the middle of "the".
    form->SetSetting(ui::LoopSetting::Length, 6);
    // Back in the main window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const struct {
        int startSecond;
        const char* words;
    } cases[] = {
        {0, "Good morning everyone. We"},
        {6, "begin at six. Then"},
        {9, "Then the weather."},
        {66, "Untimed phrase."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startSecond);
        form->ScrollBar2->SetPosition(c.startSecond);
        // Cleared each time, so that words copied by the case before cannot pass for a new copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(form->Button1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.words);
    }
    // From the draft window, with its own keys.
    window->ShowWindow();
    // Shortcuts work in the active window, so the draft window must be active before its keys are
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    form->ScrollBar2->SetPosition(6);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(window->View(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "begin at six. Then");
    // A segment without words leaves the clipboard as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // From 30 to 36 s the draft has no phrase at all, so there is nothing to copy.
    form->ScrollBar2->SetPosition(30);
    window->CopySegmentDraft();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(DraftWindowTest, DuringARunTheSegmentSoundingIsCopied)
{
    LoadRecording("/r/talk.wav", 80000);
    draftToTheEnd();
    // With a length of 6 s, one iteration and an increment of 6 s, the first play covers 0 to 6 s
    // and the second 6 to 12 s.
    form->SetSetting(ui::LoopSetting::Length, 6);
    form->SetSetting(ui::LoopSetting::Iterations, 1);
    form->SetSetting(ui::LoopSetting::Increment, 6);
    std::string copied;
    audio->OnPlay = [&](int play) {
        // The second segment, 6 s to 12 s, while the start selector stays at 0.
        if (play == 2)
            hollisk::testing::Later([&] {
                // Copied while the second play is under way. Had the selector's segment been
                // taken, the text would begin with "Good morning".
                window->CopySegmentDraft();
                copied = QGuiApplication::clipboard()->text().toStdString();
                // The run is ended as soon as the words are copied, since the comparison comes
                // only after Play has returned.
                form->Cancel();
                form->MediaPlayer1->Stop();
            });
    };
    Play();
    EXPECT_EQ(copied, "begin at six. Then");
}

TEST_F(DraftWindowTest, ExportWritesTextWithTheTimestampChoicesAndSubtitles)
{
    LoadRecording("/r/talk.wav", 80000);
    draftToTheEnd();
    form->Timestamps->SetFormat(ui::TimestampFormat::Parenthesised);
    // One hour, so the phrase at 5.5 s is written as 01:00:05 in the text file. The subtitle files
    // are expected with the draft's own times, without the offset or the chosen format.
    form->Timestamps->SetOffsetMs(3600000);
    QTemporaryDir folder;
    const struct {
        speech::DraftFormat format;
        const char* name;
        std::string expected;
    } cases[] = {
        {speech::DraftFormat::Text, "draft.txt",
         "(01:00:00) Good morning everyone.\n(01:00:05) We begin at six.\n(01:00:11) Then the weather.\n"
         "(01:01:05) Untimed phrase.\n"},
        {speech::DraftFormat::SubRip, "draft.srt", speech::draftAsSubRip(cannedDraft())},
        {speech::DraftFormat::WebVtt, "draft.vtt", speech::draftAsWebVtt(cannedDraft())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QString ended;
        // Connected before the export starts, so its end cannot be missed. The lambda refers to
        // this turn's ended, so it is disconnected before that string goes.
        const auto connection =
            QObject::connect(window, &ui::DraftWindow::ExportEnded, [&](const QString& sentence) { ended = sentence; });
        window->ExportTo(path, c.format);
        ASSERT_TRUE(PumpUntil([&] { return !ended.isEmpty(); }));
        QObject::disconnect(connection);
        // The sentence gives the file's name without its folder.
        EXPECT_EQ(ended, QStringLiteral("The draft was written to %1.").arg(QString::fromLatin1(c.name)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), c.expected);
    }
    // A folder that cannot be written says so.
    QString ended;
    QObject::connect(window, &ui::DraftWindow::ExportEnded, [&](const QString& sentence) { ended = sentence; });
    window->ExportTo(QStringLiteral("/nonexistent-folder/draft.txt"), speech::DraftFormat::Text);
    ASSERT_TRUE(PumpUntil([&] { return !ended.isEmpty(); }));
    // Only the beginning is compared, because what follows depends on the reason the system gives.
    EXPECT_TRUE(ended.startsWith(QStringLiteral("The draft could not be written to draft.txt"))) << ended.toStdString();
}

TEST_F(DraftWindowTest, CancelStopsTheWorkerInTheWindowItWasIn)
{
    useHeldModel();
    LoadRecording("/r/ten-minutes.wav", 600000);
    draftAndAgree();
    // Cancelling must meet a worker that is in the middle of its work, so the test waits until the
    // first decoding step has been entered.
    ASSERT_TRUE(PumpUntil([this] { return held->held.load(); }));
    EXPECT_TRUE(window->CancelButton()->isEnabled());
    EXPECT_FALSE(window->DraftButton()->isEnabled());
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    // Released only after the click. The other way round, the worker could run on into further
    // windows before the stop was asked for, and the count of encodings would depend on timing.
    held->Release();
    ASSERT_TRUE(PumpUntil([this] { return !window->Service().Drafting(); }));
    // It stopped in the first of twenty windows, with nothing kept.
    EXPECT_EQ(held->encodes, 1);
    EXPECT_FALSE(window->Draft().complete);
    EXPECT_TRUE(window->Status()->text().startsWith(QStringLiteral("Drafting stopped")))
        << window->Status()->text().toStdString();
    EXPECT_TRUE(window->DraftButton()->isEnabled());
}

TEST_F(DraftWindowTest, AKeptDraftIsShownAtOnceWhenTheRecordingOpensAgain)
{
    // Real files here, unlike the other tests' paths, because a draft can be kept only for a
    // recording that has an identity. Equal lengths make sure that length alone does not tell the
    // two apart.
    const std::string first = recordingFile("first.wav", 80000);
    const std::string second = recordingFile("second.wav", 80000);
    Load(first);
    draftToTheEnd();
    Load(second);
    EXPECT_TRUE(shownLines().isEmpty()) << "a draft belongs to its recording";
    Load(first);
    // Pumped for, so the draft may arrive a little after the recording has opened.
    ASSERT_TRUE(PumpUntil([this] { return !shownLines().isEmpty(); }));
    EXPECT_EQ(shownLines(), CannedLines);
    EXPECT_EQ(drafts, 1) << "from the cache, not drafted again";
    // The canned draft names no model, so the key seen here was put in outside the engine's draft
    // function.
    EXPECT_EQ(window->Draft().model, "key:openai/whisper-base");
}

TEST_F(DraftWindowTest, AFailureIsSaidInTheWindowAndTheProgramGoesOn)
{
    LoadRecording("/r/talk.wav", 80000);
    const struct {
        const char* what;
        std::optional<std::string> lookUp;
        std::optional<std::string> draft;
    } cases[] = {
        {"hub unreachable", "The hub could not be reached.", std::nullopt},
        {"damaged model", std::nullopt, "The model file is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are set in each turn, so the failure of the turn before is cleared.
        lookUpFailure = c.lookUp;
        draftFailure = c.draft;
        window->RequestDraft();
        // A failed look-up ends the request before there is a box, so only a failure in drafting
        // has one to agree to.
        if (c.draft) {
            ASSERT_TRUE(PumpUntil([this] { return confirmationOpen(); }));
            QTest::mouseClick(window->Confirmation()->buttons().front(), Qt::LeftButton);
        }
        const QString expected = QStringLiteral("No draft: ") + QString::fromStdString(c.lookUp ? *c.lookUp : *c.draft);
        // The two messages differ, so the status left by the first failure cannot satisfy the
        // second wait.
        ASSERT_TRUE(PumpUntil([&] { return window->Status()->text() == expected; }))
            << window->Status()->text().toStdString();
        EXPECT_TRUE(window->DraftButton()->isEnabled());
    }
    EXPECT_TRUE(boxes.empty()) << "said in the window, not in a box";
}

TEST_F(DraftWindowTest, TheEngineBuiltInSaysWhatIsWrongWithAModelFolder)
{
    window->Service().SetEngine(ui::DraftingEngine::Whisper());
    LoadRecording("/r/talk.wav", 80000);
    QTemporaryDir empty;
    // A folder on the disk needs no download, even an empty one, so the box says that the model is
    // here and the fault comes out only when drafting begins.
    window->SetModel(empty.path());
    window->RequestDraft();
    ASSERT_TRUE(PumpUntil([this] { return confirmationOpen(); }));
    EXPECT_TRUE(window->Confirmation()->text().contains(QStringLiteral("already on this machine")));
    QTest::mouseClick(window->Confirmation()->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([this] { return !window->Service().Drafting(); }));
    // The recording cannot be read, or the folder holds no model: either is
    // one sentence in the window.
    EXPECT_TRUE(window->Status()->text().startsWith(QStringLiteral("No draft: ")))
        << window->Status()->text().toStdString();
}

TEST_F(DraftWindowTest, TheChoicesAreKeptOnlyWhileRememberWhereIStoppedIsOn)
{
    window->SetModel(QStringLiteral("openai/whisper-small.en"));
    window->SetLanguage(QStringLiteral("de"));
    // Stands for closing and starting the program. Both form and window are set again, because the
    // old pointers lead into the deleted form.
    const auto restarted = [this] {
        delete ui::Form1;
        ui::Form1 = form = new ui::TForm1;
        window = form->Drafts;
        return std::pair(window->Model(), window->Language());
    };
    // The memory is still off, so the choices made above are gone and the defaults are back: the
    // base model and an empty language.
    EXPECT_EQ(restarted(), std::pair(QStringLiteral("openai/whisper-base"), QString()));
    form->Memory->SetEnabled(true);
    window->SetModel(QStringLiteral("openai/whisper-small.en"));
    window->SetLanguage(QStringLiteral("de"));
    EXPECT_EQ(restarted(), std::pair(QStringLiteral("openai/whisper-small.en"), QStringLiteral("de")));
    // Turning the memory off also drops what it had kept, so the next start shows the defaults and
    // not the last choices.
    form->Memory->SetEnabled(false);
    EXPECT_EQ(restarted(), std::pair(QStringLiteral("openai/whisper-base"), QString()));
}

TEST_F(DraftWindowTest, EveryControlIsNamedForAScreenReaderAndTheItemsAreInTheMainMenu)
{
    // The buttons by their text, the fields by the labels that caption them.
    const struct {
        QWidget* control;
        const char* name;
        QAccessible::Relation by;
    } controls[] = {
        {window->ModelBox(), "Model:", QAccessible::Label}, {window->LanguageBox(), "Language:", QAccessible::Label},
        {window->FolderButton(), "Model Folder…", {}},      {window->DraftButton(), "Draft This Recording…", {}},
        {window->CancelButton(), "Cancel Draft", {}},       {window->CopyButton(), "Copy Segment Draft", {}},
        {window->ExportButton(), "Export Draft…", {}},      {window->View(), "Draft", {}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(face, nullptr);
        QString name = face->text(QAccessible::Name);
        // A field takes its name from the one label related to it, so the label's text is
        // compared. The other controls are asked for their own name.
        if (c.by == QAccessible::Label) {
            const auto labels = face->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1);
            name = labels.front().first->text(QAccessible::Name);
        }
        // The ampersand marks the access key in a label or button text and is not part of the
        // name.
        EXPECT_EQ(name.remove(QLatin1Char('&')), QString::fromUtf8(c.name));
        EXPECT_FALSE(face->text(QAccessible::Description).isEmpty());
        EXPECT_NE(c.control->focusPolicy() & Qt::TabFocus, 0) << "reached by Tab";
    }
    // Checked apart from the table, whose loop also asks for a description and for focus by Tab.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window->Progress())->text(QAccessible::Name),
              QStringLiteral("Draft progress"));
    const struct {
        QAction* action;
        QKeySequence key;
    } items[] = {
        {window->DraftAction(), QKeySequence(Qt::CTRL | Qt::Key_D)},
        {window->CopyAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {window->ShowAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.action->text().toStdString());
        EXPECT_EQ(item.action->shortcut(), item.key);
        // The main window's menu must hold the very same action object, so that its text, key and
        // state cannot differ between the two places.
        EXPECT_TRUE(form->Menu->Menu()->actions().contains(item.action));
    }
}

} // namespace
