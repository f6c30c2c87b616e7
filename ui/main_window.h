#pragma once

#include "platform/forms/button.h"
#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/media_player.h"
#include "platform/forms/open_dialog.h"
#include "platform/forms/scroll_bar.h"
#include "platform/forms/spin_edit.h"
#include "ui/playback_speed.h"
#include "ui/speed_controls.h"

#include <QCheckBox>

#include <cstdint>

class QScrollArea;

namespace hollisk::ui {

using namespace hollisk::forms;

// The main window: load a recording, set the three loop settings, play the
// segment loop, watch the position and pick the start.
class TForm1 : public TForm {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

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

    // The speed sound plays at, and its menu, keys and caption on this window.
    PlaybackSpeed* Speed;
    SpeedControls* SpeedMenu;

    // Load: pick a WAV file and set the window up for it.
    void Button1Click(QObject* Sender);
    // Opens a recording as if it had been confirmed in the Load dialog,
    // which offers its full path at its next showing. For the command line
    // and for a file dropped on the window. A name no file can have is
    // refused before anything changes.
    void OpenFile(const SystemFileName& path);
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
    void Pause();
    // Whether a Play run is going.
    bool Running() const { return runDepth_ > 0; }

    // Deepest nesting of Play runs; a press beyond it only beeps.
    static constexpr int MaxNestedRuns = 64;

    // The playback fields, readable for tests.
    std::int32_t segmentStartMs() const { return SegmentStartMs; }
    std::int32_t mediaLengthMs() const { return MediaLengthMs; }
    bool startMoved() const { return StartMoved; }

Q_SIGNALS:
    // The outermost run began (after its start and length were read) or ended.
    void RunStarted();
    void RunEnded();
    // A run asked the player for the range [fromMs, toMs).
    void SegmentPlayRequested(std::int32_t fromMs, std::int32_t toMs);

protected:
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
    void fitOuterSize();

    QScrollArea* scrollArea_;
    QWidget* client_;
    QChar decimalSeparator_;
    int runDepth_ = 0;
    // Start of the segment the runs last asked the player for.
    std::int32_t soundingStartMs_ = 0;
    bool outerSizeFitted_ = false;

    std::int32_t SegmentStartMs = 0;
    std::int32_t MediaLengthMs = 0;
    std::int32_t SegmentLengthMs = 0;
    std::int32_t RepeatCount = 0;
    std::int32_t AdvanceMs = 0;
    bool StartMoved = false;
};

extern TForm1* Form1;

} // namespace hollisk::ui
