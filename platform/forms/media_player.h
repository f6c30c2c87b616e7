#pragma once

#include "platform/audio/wave_audio_device.h"
#include "platform/forms/system_file_name.h"

#include <QBasicTimer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace hollisk::forms {

enum TMPDeviceTypes { dtAutoSelect, dtWaveAudio };
enum TMPTimeFormats { tfMilliseconds };
enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };

// The media player: holds at most one open recording and plays ranges of it
// asynchronously. It is never drawn; OnClick stands for its buttons.
//
// Times are whole milliseconds in signed 32-bit values, as the program works
// in them; a length of 2^31 ms or more reads negative. GUI thread only.
class TMediaPlayer : public QWidget {
    Q_OBJECT

public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    SystemFileName FileName;
    TMPDeviceTypes DeviceType = dtAutoSelect;

    // Closes the open recording, then opens FileName. Throws EMCIDeviceError
    // with a text that says what is wrong with which file, or with the name.
    //
    // Where the service opens on any thread, the open runs on a worker while
    // this handles messages, so the window stays usable; after 200 ms the
    // pointer shows the program is busy. An Open made meanwhile (another
    // Load, a drop) wins: this one then throws EAbort and leaves nothing
    // open of its own. So does the end of the program (EndingNow()).
    void Open();
    // Closes the open recording, if any; its sound stops at once.
    void Close();
    // Silences the sound within one device buffer and forgets the plays
    // still queued; the recording stays open and the player reads stopped.
    void Stop();
    bool IsOpen() const { return device_ != nullptr; }
    // What the user is to be told of the open recording though it opened;
    // empty for most, and while none is open.
    QString Notice() const;

    // Quietly does nothing while no recording is open.
    void SetTimeFormat(TMPTimeFormats format);
    // Throws EMCIDeviceError "No MCI device open" while none is open.
    std::int32_t Length() const;
    // Stopped, or playing; stopped while no recording is open.
    TMPModes Mode() const;
    // 0 while no recording is open.
    std::int32_t Position() const;

    // The speed the recording plays at, in hundredths, pitch kept; it
    // carries over to every recording opened after. A change during a play
    // is heard within a few device buffers.
    void SetSpeed(int percent);
    int Speed() const { return speedPercent_; }

    // The listening aids (gain, speech filter, one side); like the speed,
    // they carry over to every recording opened after.
    void SetListeningAids(const audio::ListeningAids& aids);
    const audio::ListeningAids& ListeningAids() const { return aids_; }

    // Apply to the next Play only.
    void SetStartPos(std::int32_t ms) { startPos_ = ms; }
    void SetEndPos(std::int32_t ms) { endPos_ = ms; }

    // Plays from StartPos (else the position) to EndPos (else the end) and
    // returns at once. A range the recording does not have is refused
    // quietly and leaves the player stopped. Throws "No MCI device open"
    // while none is open, and EMCIDeviceError when there is no sound output.
    void Play();

    using ClickHandler = std::function<void(QObject* Sender, TMPBtnType Button, bool& DoDefault)>;
    ClickHandler OnClick;
    // What a press of one of the player's buttons does.
    void Click(TMPBtnType button);

    // The service that opens recordings; tests install a scripted one.
    static void SetAudioService(std::shared_ptr<audio::WaveAudioService> service);

    // How long the player stays stopped before it lets the sound output go:
    // 5 s; tests shorten it.
    static void SetIdleOutputRelease(std::chrono::milliseconds delay);

Q_SIGNALS:
    // The open recording is another one, or none: after every Open, whether
    // it failed or not, unless a newer Open overtook it, and after a Close of
    // an open one.
    void RecordingChanged();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // An open running on a worker thread. The worker wakes the player once
    // the device is in the future.
    struct PendingOpen {
        std::future<std::unique_ptr<audio::WaveAudioDevice>> device;
        std::thread worker;
    };

    std::unique_ptr<audio::WaveAudioDevice> openDevice(const std::string& path, std::uint64_t generation);
    PendingOpen& startOpen(std::shared_ptr<audio::WaveAudioService> service, const std::string& path);
    // Handles messages until the open has ended; false when the program is ending first.
    static bool awaitOpen(const PendingOpen& pending);
    void requireOpen() const;
    void closeDevice();
    void postPlayEnded();
    void startIdleRelease();

    std::unique_ptr<audio::WaveAudioDevice> device_;
    int speedPercent_ = 100;
    audio::ListeningAids aids_;
    std::optional<std::int32_t> startPos_;
    std::optional<std::int32_t> endPos_;
    // Started at the end of each play; when it fires with nothing playing,
    // the output is closed, so an idle player streams no silence for hours.
    QBasicTimer idleTimer_;
    // Counts the Opens begun; an open that ends after a newer one began is dropped.
    std::uint64_t openGeneration_ = 0;
    // Every worker still to be joined: the waits in progress, and those the
    // end of the program left, whose opens end within their own bounds.
    std::list<PendingOpen> pendingOpens_;
};

} // namespace hollisk::forms
