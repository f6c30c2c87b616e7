#pragma once

#include "platform/forms/button.h"
#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/media_player.h"
#include "platform/forms/open_dialog.h"
#include "platform/forms/scroll_bar.h"
#include "platform/forms/spin_edit.h"
#include "ui/go_to_time.h"
#include "ui/listening_controls.h"
#include "ui/listening_setting.h"
#include "ui/pedal_actions.h"
#include "ui/pedal_menu.h"
#include "ui/place_memory.h"
#include "ui/playback_speed.h"
#include "ui/segment_loop.h"
#include "ui/speed_controls.h"
#include "ui/timestamp_controls.h"
#include "ui/transport.h"
#include "ui/window_menu.h"

#include <QCheckBox>

#include <chrono>
#include <cstdint>
#include <optional>

class QScrollArea;

namespace hollisk::ui {

using namespace hollisk::forms;

class DraftWindow;
class SpokenStatus;

// The main window: load a recording, set the three loop settings, play the
// segment loop, watch the position and pick the start.
class TForm1 : public Transport {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, named as laid out.
    TMediaPlayer* MediaPlayer1;
    TButton* Button1;
    TOpenDialog* OpenDialog1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TButton* Button2;
    QCheckBox* CheckBox1;
    TSpinEdit* SpinEdit1;
    TSpinEdit* SpinEdit2;
    TSpinEdit* SpinEdit3;
    TButton* Button3;
    TButton* Button4;
    TLabel* Label4;
    TScrollBar* ScrollBar1;
    TLabel* Label5;
    TScrollBar* ScrollBar2;

    // The window's menu: each feature below adds its items in a section of its own.
    WindowMenu* Menu;
    // The speed sound plays at, and its items and keys; the title shows it.
    PlaybackSpeed* Speed;
    SpeedControls* SpeedMenu;
    // The listening aids (gain, speech filter, one side), in the same menu.
    ListeningSetting* Listening;
    ListeningControls* ListeningMenu;
    // Finding one's place, in the same menu: Go To Time, timestamps, and
    // the memory of where the user stopped.
    GoToTime* GoTo;
    TimestampControls* Timestamps;
    PlaceMemory* Memory;
    // What a screen reader hears beyond the focused control.
    SpokenStatus* Spoken;
    // What the foot pedals do here, and their items in the same menu.
    PedalActions* Pedals;
    PedalMenu* PedalItems;
    // The machine's draft of the recording, in a window of its own, and its items in the same menu.
    DraftWindow* Drafts;

    // Load: pick a WAV file and set the window up for it.
    void Button1Click(QObject* Sender);
    // Opens a recording as if it had been confirmed in the Load dialog,
    // which offers its full path at its next showing. For the command line
    // and for a file dropped on the window. A name no file can have is
    // refused before anything changes.
    void OpenFile(const SystemFileName& path) override;
    // Play: the segment loop; returns when the run ends.
    void Button2Click(QObject* Sender);
    // The start selector hands its position to the loop.
    void ScrollBar2Scroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
    void FormCreate(QObject* Sender);
    // The player's own Stop button cancels the run.
    void MediaPlayer1Click(QObject* Sender, TMPBtnType Button, bool& DoDefault);
    // About: shows the About window.
    void Button4Click(QObject* Sender);

    // Ends the run at once for a pause: the sound stops, "Cancel?" is ticked
    // and the start selector goes to the start of the segment that was
    // sounding (whole seconds, rounded down), so the next Play repeats it.
    // Does nothing while no run is going.
    void Pause() override;
    // One segment back (direction -1) or forward (+1). During a run the play
    // sounding stops at once and the run goes on from one segment before or
    // after it, its count started afresh; the step stops at 0, and at the
    // end the run ends as it would by itself. With no run going the start
    // selector moves by the step instead. One segment is the Increment, or
    // the Loop Length where the Increment is 0 or less.
    void StepSegment(int direction) override;
    void Cancel() override { CheckBox1->setChecked(true); }
    void MoveStartTo(std::int64_t ms) override;
    int ShowStartAt(int second) override;
    void SetSetting(LoopSetting setting, std::int32_t value) override { settingField(setting)->SetValue(value); }

    // Whether a Play run is going.
    bool Running() const override { return runDepth_ > 0; }
    std::int32_t SoundingPlay() const override { return soundingPlay_; }
    bool HasRecording() const override { return MediaPlayer1->IsOpen(); }
    const SystemFileName& RecordingFile() const override { return MediaPlayer1->FileName; }
    std::int32_t PositionMs() const override { return MediaPlayer1->Position(); }
    std::int32_t LengthMs() const override { return MediaPlayer1->Length(); }
    int StartSecond() const override { return ScrollBar2->Position(); }
    int LengthSeconds() const override { return ScrollBar2->Max(); }
    std::int32_t Setting(LoopSetting setting) const override { return settingField(setting)->Value(); }
    std::int32_t LongestLoopLength() const override { return SpinEdit1->MaxValue(); }
    QChar DecimalSeparator() const { return decimalSeparator_; }

    // Deepest nesting of Play runs; a press beyond it only beeps.
    static constexpr int MaxNestedRuns = 64;

    // The playback fields, readable for tests.
    std::int32_t segmentStartMs() const { return loop_.SegmentStartMs; }
    std::int32_t mediaLengthMs() const { return loop_.MediaLengthMs; }
    bool startMoved() const { return loop_.StartMoved; }

protected:
    void ClickPlay() override { Button2Click(Button2); }
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Load's steps once the dialog is confirmed: opens the file and sets the
    // window up for it.
    void openConfirmedFile(const SystemFileName& path);
    void createControls();
    void describeForScreenReaders();
    void bindHandlers();
    void readSettings();
    // The title: the caption, with the speed after it unless it is the normal one.
    void showTitle();
    TSpinEdit* settingField(LoopSetting setting) const;
    class RunScope;
    void playSegment(const SegmentLoop::Decision& play);
    // Shows the position; `awaitingStartUntil`: until when a play just
    // requested is awaited, to announce its start once it shows.
    void showPosition(std::optional<std::chrono::steady_clock::time_point>& awaitingStartUntil);
    void fitOuterSize();

    QScrollArea* scrollArea_;
    QWidget* client_;
    QChar decimalSeparator_;
    QString caption_;
    int runDepth_ = 0;
    // Start of the segment the runs last asked the player for.
    std::int32_t soundingStartMs_ = 0;
    std::int32_t soundingPlay_ = 0;
    bool outerSizeFitted_ = false;
    // Opens going on, nested in each other's waits, and the last move asked
    // for meanwhile, which goes to the recording that opens.
    int opening_ = 0;
    std::optional<std::int64_t> goToAfterOpen_;
    int stepsAfterOpen_ = 0; // segments forward (or back, below 0) asked for meanwhile

    // The six playback fields every run shares.
    LoopFields loop_;
};

extern TForm1* Form1;

} // namespace hollisk::ui
