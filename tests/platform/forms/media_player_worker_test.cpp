// The media player over a service that opens on a worker thread: the window
// goes on working while an open waits, the pointer says so, the newest open
// wins, failures arrive as before, and the end of the program ends the wait.
#include "platform/forms/application.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/media_player.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_audio.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace hollisk::forms;
using hollisk::testing::Later;
using hollisk::testing::PumpUntil;
using hollisk::testing::ScriptedAudioService;

// Opens on any thread, as the system service does, and holds each open at
// the door until the test lets that file through. "huge.wav" runs out of
// memory once through.
class GatedAudioService : public ScriptedAudioService {
public:
    bool OpensOnAnyThread() const override { return true; }

    std::unique_ptr<hollisk::audio::WaveAudioDevice> open(const std::string& path) override
    {
        std::unique_lock lock(mutex_);
        let_.wait(lock, [&] { return all_ || released_.count(path) > 0; });
        passed_.insert(path);
        if (path == "huge.wav")
            throw std::bad_alloc();
        return ScriptedAudioService::open(path);
    }

    void Release(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        released_.insert(path);
        let_.notify_all();
    }
    void ReleaseAll()
    {
        const std::lock_guard lock(mutex_);
        all_ = true;
        let_.notify_all();
    }
    // Whether an open of the file got through the door (and has ended or soon will).
    bool Passed(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        return passed_.count(path) > 0;
    }
    // What was opened, taken in turn with the opens.
    std::vector<std::string> Opened()
    {
        const std::lock_guard lock(mutex_);
        return log.opened;
    }

private:
    std::mutex mutex_;
    std::condition_variable let_;
    std::set<std::string> released_;
    std::set<std::string> passed_;
    bool all_ = false;
};

class MediaPlayerWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service->AddRecording("a.wav", 1000);
        service->AddRecording("b.wav", 2000);
        TMediaPlayer::SetAudioService(service);
        player = std::make_unique<TMediaPlayer>();
        QObject::connect(player.get(), &TMediaPlayer::RecordingChanged, [this] { ++changes; });
        // A test that never lets its open through fails instead of hanging.
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [this] { service->ReleaseAll(); });
        bound.start(10000);
    }

    void TearDown() override
    {
        service->ReleaseAll();
        player.reset();
        TMediaPlayer::SetAudioService(nullptr);
        EXPECT_TRUE(bound.isActive()) << "an open was held until the bound let it through";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    void Open(const char* file)
    {
        player->FileName = SystemFileName(file);
        player->Open();
    }

    static bool BusyCursorShown()
    {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor != nullptr && cursor->shape() == Qt::BusyCursor;
    }

    std::shared_ptr<GatedAudioService> service = std::make_shared<GatedAudioService>();
    std::unique_ptr<TMediaPlayer> player;
    int changes = 0;
    QTimer bound;
};

TEST_F(MediaPlayerWorkerTest, WhileAnOpenWaitsTheWindowWorksAndThePointerSaysBusyUntilItEnds)
{
    bool queuedRan = false;
    bool timerFired = false;
    bool busyShown = false;
    Later([&] {
        queuedRan = true;
        QTimer::singleShot(1, [&] { timerFired = true; });
        EXPECT_TRUE(PumpUntil([&] { return timerFired; }));
        busyShown = PumpUntil(BusyCursorShown);
        service->Release("a.wav");
    });
    Open("a.wav");
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(busyShown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(player->IsOpen());
    EXPECT_EQ(player->Length(), 1000);
    EXPECT_EQ(changes, 1);

    // The device it made is the GUI thread's now, as one opened here is.
    player->Play();
    EXPECT_TRUE(PumpUntil([&] { return player->Mode() == mpStopped; }));
    ASSERT_EQ(service->log.plays.size(), 1u);
    EXPECT_EQ(service->log.plays[0].file, "a.wav");
}

TEST_F(MediaPlayerWorkerTest, AnOpenMadeWhileOneWaitsWinsAndTheOvertakenOneLeavesNothing)
{
    const struct {
        const char* what;
        bool overtakenEndsFirst;
    } cases[] = {
        {"the overtaken open ends first", true},
        {"the overtaken open ends last", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player = std::make_unique<TMediaPlayer>();
        QObject::connect(player.get(), &TMediaPlayer::RecordingChanged, [this] { ++changes; });
        service = std::make_shared<GatedAudioService>();
        service->AddRecording("a.wav", 1000);
        service->AddRecording("b.wav", 2000);
        TMediaPlayer::SetAudioService(service);
        changes = 0;

        std::optional<std::int32_t> newerLength;
        Later([&] {
            Later([&] {
                if (c.overtakenEndsFirst) {
                    service->Release("a.wav");
                    EXPECT_TRUE(PumpUntil([&] { return service->Passed("a.wav"); }));
                }
                service->Release("b.wav");
            });
            Open("b.wav");
            newerLength = player->Length();
            EXPECT_EQ(changes, 1);
            if (!c.overtakenEndsFirst)
                Later([&] { service->Release("a.wav"); });
        });
        EXPECT_THROW(Open("a.wav"), EAbort);
        EXPECT_EQ(newerLength, 2000);
        ASSERT_TRUE(player->IsOpen());
        EXPECT_EQ(player->Length(), 2000);
        EXPECT_EQ(changes, 1) << "the overtaken open told of no change of its own";
        const std::vector<std::string> opened = service->Opened();
        EXPECT_EQ(std::set<std::string>(opened.begin(), opened.end()), (std::set<std::string>{"a.wav", "b.wav"}));
        EXPECT_EQ(service->log.closed, std::vector<std::string>{"a.wav"});
        player.reset();
        EXPECT_EQ(service->log.closed, (std::vector<std::string>{"a.wav", "b.wav"}));
    }
}

TEST_F(MediaPlayerWorkerTest, AFailureOnTheWorkerReachesTheCallerAsOne)
{
    const struct {
        const char* file;
        QString message;
    } cases[] = {
        {"missing.wav", QStringLiteral("The file \"missing.wav\" does not exist")},
        {"huge.wav", QStringLiteral("There is not enough memory to open the recording \"huge.wav\".")},
    };
    service->Release("a.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Open("a.wav");
        changes = 0;
        service->Release(c.file);
        try {
            Open(c.file);
            ADD_FAILURE() << "opened";
        } catch (const EMCIDeviceError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_FALSE(player->IsOpen());
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(MediaPlayerWorkerTest, TheEndOfTheProgramEndsTheWaitAndThePlayerJoinsTheOpenWhenItGoes)
{
    Later([] { Application->EndNow(3); });
    // Only the end ends this wait: the open is held until after it.
    EXPECT_THROW(Open("a.wav"), EAbort);
    Application->ResetEndFlag();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The open it left ends of itself; the player waits for it and takes
    // its device with it.
    service->Release("a.wav");
    player.reset();
    EXPECT_EQ(service->Opened(), std::vector<std::string>{"a.wav"});
    EXPECT_EQ(service->log.closed, std::vector<std::string>{"a.wav"});
}

} // namespace
