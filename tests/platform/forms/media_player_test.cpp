// The media player over a scripted sound service: what it does with nothing
// open, how it opens and fails to open, and which plays reach the device.
#include "platform/forms/exceptions.h"
#include "platform/forms/media_player.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_audio.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Where comparisons of the log's plays find them.
namespace hollisk::testing {
static bool operator==(const AudioLog::Play& a, const AudioLog::Play& b)
{
    return a.file == b.file && a.fromMs == b.fromMs && a.toMs == b.toMs;
}

static void PrintTo(const AudioLog::Play& play, std::ostream* out)
{
    *out << play.file << " [" << play.fromMs << ", " << play.toMs << ")";
}
} // namespace hollisk::testing

namespace {

using namespace hollisk::forms;
using hollisk::testing::AudioLog;
using hollisk::testing::PumpUntil;
using hollisk::testing::ScriptedAudioService;

// Records how many recordings were closed each time one is opened, so the
// order of closing and opening shows.
class OrderRecordingService : public ScriptedAudioService {
public:
    std::unique_ptr<hollisk::audio::WaveAudioDevice> open(const std::string& path) override
    {
        closedBeforeOpen.push_back(log.closed.size());
        return ScriptedAudioService::open(path);
    }
    std::vector<std::size_t> closedBeforeOpen;
};

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service->AddRecording("a.wav", 1000);
        service->AddRecording("b.wav", 2000);
        TMediaPlayer::SetAudioService(service);
        player = std::make_unique<TMediaPlayer>();
    }

    void TearDown() override
    {
        player.reset();
        TMediaPlayer::SetAudioService(nullptr);
    }

    void Open(const char* file)
    {
        player->FileName = SystemFileName(file);
        player->Open();
    }

    // The message of the device failure the action raises; none if it raises none.
    template <typename Action> static std::optional<QString> DeviceFailure(Action action)
    {
        try {
            action();
        } catch (const EMCIDeviceError& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    std::shared_ptr<OrderRecordingService> service = std::make_shared<OrderRecordingService>();
    std::unique_ptr<TMediaPlayer> player;
};

using Plays = std::vector<AudioLog::Play>;

TEST_F(MediaPlayerTest, WithNothingOpen)
{
    const QString noDevice = QStringLiteral("No MCI device open");
    EXPECT_EQ(DeviceFailure([this] { player->Length(); }), noDevice);
    EXPECT_EQ(DeviceFailure([this] { player->Play(); }), noDevice);
    EXPECT_EQ(player->Mode(), mpStopped);
    EXPECT_EQ(player->Position(), 0);
    EXPECT_NO_THROW(player->SetTimeFormat(tfMilliseconds));
    EXPECT_TRUE(service->log.plays.empty());
}

TEST_F(MediaPlayerTest, AFailedOpenRaisesTheServicesTextAndLeavesNothingOpen)
{
    EXPECT_EQ(DeviceFailure([this] { Open("missing.wav"); }),
              QStringLiteral("The file \"missing.wav\" does not exist"));
    EXPECT_FALSE(player->IsOpen());

    // One open before goes too.
    Open("a.wav");
    ASSERT_TRUE(player->IsOpen());
    EXPECT_TRUE(DeviceFailure([this] { Open("missing.wav"); }).has_value());
    EXPECT_FALSE(player->IsOpen());
    EXPECT_EQ(service->log.closed, std::vector<std::string>{"a.wav"});
    EXPECT_EQ(DeviceFailure([this] { player->Length(); }), QStringLiteral("No MCI device open"));
    EXPECT_EQ(player->Mode(), mpStopped);
    EXPECT_EQ(player->Position(), 0);
}

TEST_F(MediaPlayerTest, RunningOutOfMemoryWhileOpeningNamesTheFileAsEveryMessageDoes)
{
    class ExhaustedService : public ScriptedAudioService {
    public:
        std::unique_ptr<hollisk::audio::WaveAudioDevice> open(const std::string&) override { throw std::bad_alloc(); }
    };
    TMediaPlayer::SetAudioService(std::make_shared<ExhaustedService>());
    player->FileName = SystemFileName("/home/me/Interviews/take 2.wav");
    EXPECT_EQ(DeviceFailure([this] { player->Open(); }),
              QStringLiteral("There is not enough memory to open the recording \"take 2.wav\"."));
    EXPECT_FALSE(player->IsOpen());
}

TEST_F(MediaPlayerTest, OpenClosesThePreviousRecordingFirst)
{
    Open("a.wav");
    Open("b.wav");
    EXPECT_EQ(service->log.opened, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(service->log.closed, std::vector<std::string>{"a.wav"});
    EXPECT_EQ(service->closedBeforeOpen, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(player->Length(), 2000);
}

TEST_F(MediaPlayerTest, LengthReadsAsSigned32BitMilliseconds)
{
    const struct {
        std::int64_t recordingMs;
        std::int32_t length;
    } cases[] = {
        {0, 0},
        {2147483647, std::numeric_limits<std::int32_t>::max()},
        {std::int64_t{1} << 31, std::numeric_limits<std::int32_t>::min()},
        {(std::int64_t{1} << 32) + 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordingMs);
        service->AddRecording("long.wav", c.recordingMs);
        Open("long.wav");
        EXPECT_EQ(player->Length(), c.length);
    }
}

TEST_F(MediaPlayerTest, ARangeTheRecordingDoesNotHaveIsRefusedQuietly)
{
    Open("a.wav");
    const struct {
        const char* range;
        std::optional<std::int32_t> start, end;
    } cases[] = {
        {"negative start", -1, std::nullopt},
        {"end before the start", 500, 499},
        {"end beyond the length", 0, 1001},
        {"start beyond the length", 1001, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        if (c.start)
            player->SetStartPos(*c.start);
        if (c.end)
            player->SetEndPos(*c.end);
        EXPECT_NO_THROW(player->Play());
        EXPECT_EQ(player->Mode(), mpStopped);
        EXPECT_EQ(service->log.plays, Plays{});
    }
    // The refused range is gone: the next play is from the position to the end.
    player->Play();
    EXPECT_EQ(service->log.plays, (Plays{{"a.wav", 0, 1000}}));
}

TEST_F(MediaPlayerTest, StartAndEndApplyToOnePlayOnly)
{
    service->SetBusyQueries(5);
    Open("a.wav");
    player->SetStartPos(100);
    player->SetEndPos(300);
    player->Play();
    EXPECT_EQ(player->Mode(), mpPlaying);
    ASSERT_TRUE(PumpUntil([this] { return player->Mode() == mpStopped; }));
    EXPECT_EQ(player->Position(), 300);

    player->Play();
    EXPECT_EQ(service->log.plays, (Plays{{"a.wav", 100, 300}, {"a.wav", 300, 1000}}));
}

TEST_F(MediaPlayerTest, TheWholeRecordingIsARangeItHas)
{
    Open("a.wav");
    player->SetStartPos(0);
    player->SetEndPos(1000);
    player->Play();
    EXPECT_EQ(service->log.plays, (Plays{{"a.wav", 0, 1000}}));
}

TEST_F(MediaPlayerTest, NoSoundOutputFailsThePlay)
{
    Open("a.wav");
    service->RefuseOutput(true);
    const auto failure = DeviceFailure([this] { player->Play(); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("scripted refusal"))) << failure->toStdString();
    EXPECT_EQ(player->Mode(), mpStopped);
}

TEST_F(MediaPlayerTest, ClickReportsTheButton)
{
    std::vector<TMPBtnType> clicked;
    player->OnClick = [&](QObject* sender, TMPBtnType button, bool&) {
        EXPECT_EQ(sender, player.get());
        clicked.push_back(button);
    };
    player->Click(btStop);
    EXPECT_EQ(clicked, std::vector<TMPBtnType>{btStop});
}

TEST_F(MediaPlayerTest, AStoppedPlayerLetsTheSoundOutputGoButAPlayingOneKeepsIt)
{
    TMediaPlayer::SetIdleOutputRelease(std::chrono::milliseconds(20));
    Open("a.wav");
    player->Play();
    // The play ends at the second mode reading, and posts its end.
    while (player->Mode() != mpStopped) { }
    // Sounding again before that end is handled: the idle wait it starts
    // passes while a play sounds, which keeps the output.
    service->SetBusyQueries(1000000);
    player->SetStartPos(0);
    player->Play();
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(service->log.outputReleases, 0);

    service->SetBusyQueries(2);
    Open("b.wav");
    player->Play();
    while (player->Mode() != mpStopped) { }
    EXPECT_TRUE(PumpUntil([this] { return service->log.outputReleases == 1; }, 2000));
    TMediaPlayer::SetIdleOutputRelease(std::chrono::seconds(5));
}

// Counts the events of the program's own kinds that reach an object.
class OwnEventCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() >= QEvent::User)
            ++count;
        return false;
    }
};

TEST_F(MediaPlayerTest, PlaysThatSoundNothingAnnounceNoEndAndKeepNoOutput)
{
    // A refused play and one of an empty range sound nothing: they wake no
    // one (a loop waiting for the end of its plays would spin through them)
    // and, however fast they follow one another, the output goes once the
    // last sound is a release delay past.
    TMediaPlayer::SetIdleOutputRelease(std::chrono::milliseconds(20));
    Open("a.wav");
    OwnEventCounter wakeUps;
    player->installEventFilter(&wakeUps);
    const struct {
        const char* play;
        std::int32_t start, end;
    } cases[] = {{"refused", -1, 500}, {"empty", 500, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.play);
        // A play that sounds, and the end it announces.
        player->SetStartPos(0);
        player->SetEndPos(100);
        player->Play();
        while (player->Mode() != mpStopped) { }
        QCoreApplication::sendPostedEvents(player.get());
        const int releasesBefore = service->log.outputReleases;
        const int wakeUpsBefore = wakeUps.count;
        const bool released = PumpUntil([&] {
            player->SetStartPos(c.start);
            player->SetEndPos(c.end);
            player->Play();
            return service->log.outputReleases > releasesBefore;
        });
        EXPECT_TRUE(released) << "plays that sounded nothing kept the output";
        EXPECT_EQ(wakeUps.count, wakeUpsBefore);
    }
    TMediaPlayer::SetIdleOutputRelease(std::chrono::seconds(5));
}

} // namespace
