#include "ui/main_window.h"

#include "platform/forms/application.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/handler_boundary.h"
#include "platform/forms/system_beep.h"
#include "ui/about_box.h"
#include "ui/draft_window.h"
#include "ui/playback_arithmetic.h"
#include "ui/recording_choice.h"
#include "ui/settings_file.h"
#include "ui/spoken_status.h"
#include "ui/spoken_text.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <limits>

namespace hollisk::ui {

TForm1* Form1 = nullptr;

namespace {
const QString Title = QStringLiteral("Hollisk Transcription Tool");
// The window's outer size as designed, frame and title bar included, and the
// client area that size gives under a frame of classic proportions.
constexpr int DesignOuterWidth = 278;
constexpr int DesignOuterHeight = 204;
constexpr int DesignClientWidth = 270;
constexpr int DesignClientHeight = 177;
constexpr int DesignLeft = 228;
constexpr int DesignTop = 270;
// A position this close after a new play's start is that play sounding:
// the play before it, even one sounding its last moments, never reads
// there, as every setting is in whole seconds.
constexpr std::int32_t NewPlayShownWithinMs = 500;

TSpinEdit* makeSpinEdit(QWidget* parent, int value, int min, int max)
{
    auto* edit = new TSpinEdit(parent);
    edit->SetMinValue(min);
    edit->SetMaxValue(max);
    edit->SetValue(value);
    return edit;
}

} // namespace

TForm1::TForm1(QWidget* parent) : Transport(parent)
{
    caption_ = Title;
    setWindowTitle(Title);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    // The regional decimal separator, read once at start.
    decimalSeparator_ = QLocale::system().decimalPoint().front();
    createControls();
    connect(MediaPlayer1, &TMediaPlayer::RecordingChanged, this, &Transport::RecordingChanged);
    Menu = new WindowMenu(*this, *client_);
    Speed = new PlaybackSpeed(this);
    connect(Speed, &PlaybackSpeed::Changed, this, Guarded([this](int percent) { MediaPlayer1->SetSpeed(percent); }));
    connect(Speed, &PlaybackSpeed::Changed, this, Guarded([this] { showTitle(); }));
    SpeedMenu = new SpeedControls(*Menu, *Speed, decimalSeparator_);
    Listening = new ListeningSetting(this);
    ListeningMenu = new ListeningControls(*Menu, *Listening);
    connect(Listening, &ListeningSetting::Changed, this, Guarded([this](const audio::ListeningAids& aids) {
                MediaPlayer1->SetListeningAids(aids);
                showTitle();
            }));
    const auto settings = std::make_shared<SettingsFile>();
    GoTo = new GoToTime(*this, *Menu);
    // Of the play that sounds, else of the start selector.
    Timestamps = new TimestampControls(*Menu, settings, [this]() -> std::int64_t {
        return Running() || MediaPlayer1->Mode() == mpPlaying ? MediaPlayer1->Position()
                                                              : SecondsToMs(ScrollBar2->Position());
    });
    Memory = new PlaceMemory(*this, *Menu, settings, *Speed, *Listening);
    Pedals = new PedalActions(*this, settings);
    PedalItems = new PedalMenu(*this, *Menu, *Pedals);
    Drafts = new DraftWindow(*this, *Menu, *Timestamps, *Memory, settings);
    Spoken = new SpokenStatus(*this, *Menu, *Speed, *Memory, *Timestamps, decimalSeparator_);
    bindHandlers();
    setAcceptDrops(true);
    move(Scaled(DesignLeft), Scaled(DesignTop));
    resize(Scaled(DesignClientWidth), Scaled(DesignClientHeight));
    FormCreate(this);
}

// What the next start restores is kept as the window goes.
TForm1::~TForm1() { Memory->SaveSettings(); }

void TForm1::createControls()
{
    // The controls keep their places when the window is resized; a window
    // smaller than them gets scroll bars.
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    client_ = new QWidget;
    scrollArea_->setWidget(client_);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);

    MediaPlayer1 = new TMediaPlayer(client_);
    Place(MediaPlayer1, 8, 1, 253, 30);
    Button1 = new TButton(QStringLiteral("Load"), client_);
    Place(Button1, 8, 80, 75, 25);
    Button1->setToolTip(QStringLiteral("Load a WAV File for Transcription"));
    OpenDialog1 = new TOpenDialog(this);
    Label1 = new TLabel(QStringLiteral("Loop Length"), client_);
    Label1->move(Scaled(147), Scaled(64));
    Label2 = new TLabel(QStringLiteral("Loop Iterations"), client_);
    Label2->move(Scaled(138), Scaled(88));
    Label3 = new TLabel(QStringLiteral("Increment"), client_);
    Label3->move(Scaled(159), Scaled(112));
    Button2 = new TButton(QStringLiteral("Play"), client_);
    Place(Button2, 8, 104, 75, 25);
    Button2->setToolTip(QStringLiteral("Play WAV File with Current Settings"));
    CheckBox1 = new QCheckBox(QStringLiteral("Cancel?"), client_);
    Place(CheckBox1, 8, 136, 65, 17);
    CheckBox1->setToolTip(QStringLiteral("Cancel Playing of WAV File"));
    SpinEdit1 = makeSpinEdit(client_, 6, 1, 6);
    Place(SpinEdit1, 214, 64, 49, 22);
    SpinEdit1->setToolTip(QStringLiteral("Seconds to Play in a Segment"));
    SpinEdit2 = makeSpinEdit(client_, 3, 1, 100);
    Place(SpinEdit2, 214, 88, 49, 22);
    SpinEdit2->setToolTip(QStringLiteral("How Many Times to Play a Segment"));
    SpinEdit3 = makeSpinEdit(client_, 3, 0, 0);
    Place(SpinEdit3, 214, 112, 49, 22);
    SpinEdit3->setToolTip(QStringLiteral("How Many Seconds to Advance for Next Segment"));
    Button3 = new TButton(QStringLiteral("Help"), client_);
    Place(Button3, 156, 144, 51, 25);
    Button3->setVisible(false);
    Button4 = new TButton(QStringLiteral("About"), client_);
    Place(Button4, 212, 144, 51, 25);
    Label4 = new TLabel(QStringLiteral("File:"), client_);
    Label4->move(Scaled(11), Scaled(45));
    Label4->setToolTip(QStringLiteral("Currently Selected File"));
    ScrollBar1 = new TScrollBar(client_);
    Place(ScrollBar1, 8, 8, 253, 12);
    ScrollBar1->setToolTip(QStringLiteral("Media Position Indicator"));
    ScrollBar1->setEnabled(false);
    Label5 = new TLabel(QStringLiteral("00.00"), client_);
    Label5->move(Scaled(10), Scaled(62));
    Label5->setToolTip(QStringLiteral("Position in Seconds"));
    ScrollBar2 = new TScrollBar(client_);
    Place(ScrollBar2, 8, 24, 253, 16);
    ScrollBar2->setToolTip(QStringLiteral("User Start Position Selector"));

    QWidget* tabOrder[] = {Button1,   Button2, CheckBox1, SpinEdit1,  SpinEdit2,
                           SpinEdit3, Button3, Button4,   ScrollBar1, ScrollBar2};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    Button1->setFocus();
    describeForScreenReaders();
    // Scroll bars appear only once the window is smaller than its controls.
    const QRect extent = client_->childrenRect();
    client_->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm1::describeForScreenReaders()
{
    // The fields are named by the labels that caption them; the scroll
    // bars, which have no caption, by their hints; every hint describes.
    Label1->SetFocusControl(SpinEdit1);
    Label2->SetFocusControl(SpinEdit2);
    Label3->SetFocusControl(SpinEdit3);
    for (TScrollBar* bar : {ScrollBar1, ScrollBar2})
        bar->setAccessibleName(bar->toolTip());
    Button4->setAccessibleDescription(QStringLiteral("Show the program's name and version"));
    // A screen reader hears the position a few times a second during a run.
    Label5->SetScreenReaderInterval(std::chrono::milliseconds(250));
    // The start as a time, said with its name and after each move.
    ScrollBar2->SetSpokenPosition([](int seconds) { return SpokenTime(seconds); });
    // Any Increment may be typed; assistive tools are told the Loop
    // Length's span either way until a recording gives its length.
    SpinEdit3->SetReportedRange(-SpinEdit1->MaxValue(), SpinEdit1->MaxValue());
    // The Help button is never shown, so never reached.
    Button3->setFocusPolicy(Qt::NoFocus);
}

void TForm1::bindHandlers()
{
    // A failure ends its handler at its own boundary, never inside Qt's
    // frames, and goes to the error report there.
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(Button1); }));
    connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(Button2); }));
    connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(Button4); }));
    ScrollBar2->OnScroll = [this](QObject* sender, TScrollCode code, int& pos) { ScrollBar2Scroll(sender, code, pos); };
    MediaPlayer1->OnClick = [this](QObject* sender, TMPBtnType button, bool& doDefault) {
        MediaPlayer1Click(sender, button, doDefault);
    };
}

void TForm1::FormCreate(QObject*) { ScrollBar1->SetTrackColor(QColor(0, 0, 255)); }

void TForm1::Button1Click(QObject*)
{
    OpenDialog1->Filter = LoadDialogFilter();
    // The user's home folder is where the dialog starts.
    OpenDialog1->InitialDir = QDir::homePath();
    if (!OpenDialog1->Execute())
        return;
    openConfirmedFile(SystemFileName::FromText(OpenDialog1->FileName));
}

void TForm1::OpenFile(const SystemFileName& path)
{
    if (const std::optional<QString> fault = path.Fault())
        throw EMCIDeviceError(*fault);
    // The dialog hands over full paths; so does this.
    const SystemFileName absolute = path.Absolute();
    OpenDialog1->FileName = absolute.Text();
    openConfirmedFile(absolute);
}

void TForm1::openConfirmedFile(const SystemFileName& path)
{
    MediaPlayer1->FileName = path;
    MediaPlayer1->DeviceType = dtWaveAudio;
    ++opening_;
    try {
        MediaPlayer1->Open();
    } catch (...) {
        // A time asked for goes with the recording it was asked for.
        if (--opening_ == 0) {
            goToAfterOpen_.reset();
            stepsAfterOpen_ = 0;
        }
        throw;
    }
    --opening_;
    Label4->SetCaption(FileNameWithoutFolder(path.Text()));
    const std::int32_t seconds = RoundedSeconds(MediaPlayer1->Length());
    ScrollBar1->SetMin(0);
    ScrollBar1->SetMax(seconds);
    ScrollBar1->SetPosition(0);
    ScrollBar2->SetMin(0);
    ScrollBar2->SetMax(seconds);
    ScrollBar2->SetPosition(0);
    SpinEdit1->SetMaxValue(seconds);
    // An Increment beyond the recording's length either way ends the run at once.
    SpinEdit3->SetReportedRange(-seconds, seconds);
    Label5->SetCaption(QStringLiteral("00.00"));
    Memory->RecordingOpened(path);
    if (const std::optional<std::int64_t> ms = std::exchange(goToAfterOpen_, std::nullopt))
        MoveStartTo(*ms);
    for (int steps = std::exchange(stepsAfterOpen_, 0); steps != 0; steps -= steps > 0 ? 1 : -1)
        StepSegment(steps > 0 ? 1 : -1);
    // The window's title names the recording; a screen reader reads it when
    // the window gets the focus.
    caption_ = Label4->Caption() + QStringLiteral(" - ") + Title;
    showTitle();
    Q_EMIT RecordingOpened();
    // The window is set up and the recording plays; what is wrong with it
    // still goes to the error report.
    if (const QString notice = MediaPlayer1->Notice(); !notice.isEmpty())
        throw EMCIDeviceError(notice);
}

TSpinEdit* TForm1::settingField(LoopSetting setting) const
{
    switch (setting) {
    case LoopSetting::Length:
        return SpinEdit1;
    case LoopSetting::Iterations:
        return SpinEdit2;
    case LoopSetting::Increment:
        break;
    }
    return SpinEdit3;
}

void TForm1::MoveStartTo(std::int64_t ms)
{
    if (opening_ > 0) {
        // The selector still spans the window as it was before the open.
        goToAfterOpen_ = ms;
        return;
    }
    const std::int64_t second = std::max<std::int64_t>(ms, 0) / 1000;
    ScrollBar2->ScrollTo(static_cast<int>(std::min<std::int64_t>(second, std::numeric_limits<int>::max())));
}

int TForm1::ShowStartAt(int second)
{
    ScrollBar2->SetPosition(second);
    const int shown = ScrollBar2->Position();
    Label5->SetCaption(PositionText(SecondsToMs(shown), decimalSeparator_));
    return shown;
}

void TForm1::showTitle()
{
    const QString withGain = CaptionWithGain(caption_, Listening->Aids().gainDb);
    setWindowTitle(CaptionWithSpeed(withGain, Speed->Percent(), decimalSeparator_));
}

void TForm1::readSettings()
{
    loop_.SegmentLengthMs = SecondsToMs(SpinEdit1->Value());
    loop_.RepeatCount = SpinEdit2->Value();
    loop_.AdvanceMs = SecondsToMs(SpinEdit3->Value());
}

// A run's place in the nesting: the outermost one is announced once it has
// read its start and length, and its end whatever ends it.
class TForm1::RunScope {
public:
    explicit RunScope(TForm1& form) : form_(form) { ++form_.runDepth_; }
    ~RunScope()
    {
        --form_.runDepth_;
        if (announced_)
            Q_EMIT form_.RunEnded(form_.loop_.AtEnd());
    }
    void Announce()
    {
        announced_ = form_.runDepth_ == 1;
        if (announced_)
            Q_EMIT form_.RunStarted(form_.loop_.SegmentStartMs);
    }

private:
    TForm1& form_;
    bool announced_ = false;
};

void TForm1::Button2Click(QObject*)
{
    if (runDepth_ >= MaxNestedRuns) {
        SystemBeep();
        return;
    }
    RunScope scope(*this);
    MediaPlayer1->SetTimeFormat(tfMilliseconds);
    CheckBox1->setChecked(false);
    loop_.SegmentStartMs = SecondsToMs(ScrollBar2->Position());
    loop_.MediaLengthMs = MediaPlayer1->Length();
    readSettings();
    SegmentLoop run(loop_);
    soundingStartMs_ = loop_.SegmentStartMs;
    scope.Announce();
    const auto displayInterval = TApplication::DisplayInterval();
    // Once a play is requested, the last moments of the one before still
    // sound; the passes follow the screen until the new play's start shows,
    // then come at a reader's pace.
    std::optional<std::chrono::steady_clock::time_point> awaitingStartUntil;

    // A termination signal ends every run at once, nested ones included.
    while (!CheckBox1->isChecked() && !run.Finished() && !Application->EndingNow()) {
        const SegmentLoop::Decision next = run.Next(MediaPlayer1->Mode() == mpStopped);
        if (next.kind == SegmentLoop::Decision::Kind::Play) {
            playSegment(next);
            awaitingStartUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        showPosition(awaitingStartUntil);
        // While a segment sounds there is nothing to do until a message
        // comes: the player posts one the moment its play ends. A play that
        // sounds nothing (refused, or of an empty range) posts none, so a
        // run that cannot play waits here too instead of spinning.
        if (next.nextPassAtOnce)
            Application->ProcessMessages();
        else
            Application->WaitAndProcessMessages(awaitingStartUntil ? displayInterval : TApplication::ReadingInterval);
        readSettings();
    }
    // And where the run ended.
    Label5->AnnounceCaption();
}

void TForm1::playSegment(const SegmentLoop::Decision& play)
{
    MediaPlayer1->SetStartPos(play.fromMs);
    MediaPlayer1->SetEndPos(play.toMs);
    MediaPlayer1->Play();
    soundingPlay_ = play.play;
    soundingStartMs_ = play.fromMs;
    Q_EMIT SegmentPlayRequested(play.fromMs, play.toMs);
}

void TForm1::showPosition(std::optional<std::chrono::steady_clock::time_point>& awaitingStartUntil)
{
    const std::int32_t shownMs = MediaPlayer1->Position();
    Label5->SetCaption(PositionText(shownMs, decimalSeparator_));
    ScrollBar1->SetPosition(RoundedSeconds(shownMs));
    if (!awaitingStartUntil)
        return;
    if (shownMs >= soundingStartMs_ && shownMs - soundingStartMs_ < NewPlayShownWithinMs) {
        awaitingStartUntil.reset();
        // A screen reader hears where each play starts, whatever its interval.
        Label5->AnnounceCaption();
    } else if (std::chrono::steady_clock::now() > *awaitingStartUntil) {
        awaitingStartUntil.reset();
    }
}

void TForm1::ScrollBar2Scroll(QObject*, TScrollCode, int& ScrollPos) { loop_.MoveStart(SecondsToMs(ScrollPos)); }

void TForm1::MediaPlayer1Click(QObject*, TMPBtnType Button, bool&)
{
    if (Button == btStop)
        CheckBox1->setChecked(true);
}

void TForm1::Button4Click(QObject*) { AboutBox->Show(); }

void TForm1::Pause()
{
    if (!Running())
        return;
    MediaPlayer1->Stop();
    CheckBox1->setChecked(true);
    Q_EMIT Paused();
    // The selector starts at 0, so a start below it puts the selector there.
    ScrollBar2->SetPosition(std::max(soundingStartMs_, 0) / 1000);
}

void TForm1::StepSegment(int direction)
{
    if (opening_ > 0 && !Running()) {
        // The selector still spans the window as it was before the open: the
        // step (a pedal's, a remote one) goes from the new recording's start.
        stepsAfterOpen_ += direction < 0 ? -1 : 1;
        return;
    }
    const std::int32_t stepMs = SegmentStepMs(SecondsToMs(SpinEdit3->Value()), SecondsToMs(SpinEdit1->Value()));
    const std::int32_t signedStepMs = direction < 0 ? -stepMs : stepMs;
    std::int32_t toMs = 0;
    if (Running()) {
        toMs = loop_.Step(soundingStartMs_, signedStepMs);
        MediaPlayer1->Stop();
    } else {
        // The selector keeps the position within its range.
        ScrollBar2->SetPosition(SaturatedAdd(ScrollBar2->Position(), signedStepMs / 1000));
        toMs = SecondsToMs(ScrollBar2->Position());
    }
    if (direction < 0)
        Q_EMIT SteppedBack(toMs);
    else
        Q_EMIT SteppedForward(toMs);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing asks the program to end; the window stays until it does.
    event->ignore();
    Application->Terminate();
}

void TForm1::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    fitOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    TForm::moveEvent(event);
    // The window manager's frame is often known only once it has placed the window.
    fitOuterSize();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (DraggedRecording(event->mimeData()).IsEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const SystemFileName path = DraggedRecording(event->mimeData());
    if (path.IsEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over, so that an error box does not hold the
    // file manager's drag open; during a run it opens nested in the loop,
    // as Load does.
    QMetaObject::invokeMethod(this, Guarded([this, path] { OpenFile(path); }), Qt::QueuedConnection);
}

void TForm1::fitOuterSize()
{
    // Where the window manager reports its frame, the designed outer size
    // holds; otherwise the client area keeps the size that implies.
    if (outerSizeFitted_ || !isVisible() || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    outerSizeFitted_ = true;
    resize(Scaled(DesignOuterWidth) - frame.left() - frame.right(),
           Scaled(DesignOuterHeight) - frame.top() - frame.bottom());
}

} // namespace hollisk::ui
