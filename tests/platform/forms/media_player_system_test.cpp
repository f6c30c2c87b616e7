// The media player over the system sound service: real files, good and bad.
// Nothing here plays, so no sound output is needed.
#include "platform/forms/exceptions.h"
#include "platform/forms/media_player.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/wav_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace hollisk::forms;
using hollisk::testing::WavFixture;

// Opens files from disk through one player per test and checks what is left open afterwards. Open
// sets the file name before opening, since the player reads it from there. The audio service is
// static, so SetUp clears any that an earlier test left.
class SystemMediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { TMediaPlayer::SetAudioService(nullptr); }

    void Open(const std::string& path)
    {
        player.FileName = SystemFileName(QByteArray::fromStdString(path));
        player.Open();
    }

    WavFixture files;
    // Declared after the files, so it is destroyed before them.
    TMediaPlayer player;
};

TEST_F(SystemMediaPlayerTest, AFileThatIsNoPlayableRecordingFailsNamingTheFile)
{
    // Without this folder the second case would only repeat the missing file, so a failure here
    // ends the test.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(files.Path("folder.wav"))));
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", files.Path("missing.wav")},
        {"a folder", files.Path("folder.wav")},
        {"empty", files.MakeFile("empty.wav", "")},
        {"text", files.MakeFile("notes.wav", "These are notes, not a recording.\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Open(c.path);
            ADD_FAILURE() << "opened";
        } catch (const EMCIDeviceError& e) {
            // Only the last part of the path is looked for, such as "missing.wav" without its
            // folder.
            const QString name = QFileInfo(QString::fromStdString(c.path)).fileName();
            EXPECT_TRUE(e.Message().contains(name)) << e.Message().toStdString();
        }
        EXPECT_FALSE(player.IsOpen());
    }
}

TEST_F(SystemMediaPlayerTest, AGoodRecordingOpensWithItsLength)
{
    Open(files.MakeWav("good.wav", 1500));
    // Length raises a device error when nothing is open, so the test stops here first.
    ASSERT_TRUE(player.IsOpen());
    EXPECT_EQ(player.Length(), 1500);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Mode(), mpStopped);

    // A second opening replaces the first.
    Open(files.MakeWav("short.wav", 250, 44100));
    EXPECT_EQ(player.Length(), 250);
}

} // namespace
