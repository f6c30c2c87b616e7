// The settings file: what it keeps, what it sets aside, and what a write cut
// off midway leaves.
#include "ui/settings_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using hollisk::ui::SettingsFile;

namespace {

// Each test gets a new instance, and so a new temporary folder that is deleted with it; no test
// sees a file that another left.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Opening a file for writing creates the file but not its folder, so Write needs this one
        // to exist.
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("hollisk")));
    }

    // Replaces the whole file, since WriteOnly truncates it. An ASSERT that fails in here returns
    // from this helper only; the test that called it goes on, marked as failed.
    void Write(const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A missing file and an empty one both read as an empty array, so a test that compares
    // contents must first know that there are some.
    QByteArray Read() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every file in the settings folder.
    QStringList Files() const { return QDir(folder.filePath(QStringLiteral("hollisk"))).entryList(QDir::Files); }

    // Declared before `path`, whose initializer calls it: members are initialized in the order of
    // their declaration.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hollisk/hollisk.conf"));
};

// "Resume/Enabled" and a note that makes the file `size` bytes long.
QByteArray withNoteToTheSize(qint64 size)
{
    QByteArray bytes("[Resume]\nEnabled=true\n[Other]\nNote=");
    // The text so far is 35 bytes and the last newline takes one, so a size of 100 gets 64
    // letters: 35 + 64 + 1. The size has to be at least 36, or the result comes out longer than
    // asked.
    bytes += QByteArray(size - bytes.size() - 1, 'x') + '\n';
    return bytes;
}

} // namespace

TEST_F(SettingsFileTest, KeepsItsValuesAndEveryOtherGroupEvenOneWrittenMeanwhile)
{
    Write("[Pedals]\nMode=keyboard\n");
    {
        SettingsFile settings(path);
        EXPECT_EQ(settings.Value(QStringLiteral("Pedals/Mode")).toString(), QStringLiteral("keyboard"));
        // Another part of the program, or another program, writes after this one read.
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("Pedals/Mode"), QStringLiteral("switch"));
        settings.SetValue(QStringLiteral("Timestamps/Format"), QStringLiteral("[mm:ss]"));
        settings.SetValue(QStringLiteral("Resume/Places/a/Second"), 12);
        settings.SetValue(QStringLiteral("Resume/Places/b/Second"), 34);
        // Removes a whole group by its prefix: "a/Second" goes with "a", and "b" is the only child
        // left, before anything is saved.
        settings.Remove(QStringLiteral("Resume/Places/a"));
        EXPECT_EQ(settings.ChildGroups(QStringLiteral("Resume/Places")), QStringList{QStringLiteral("b")});
        // Nothing here waits for the write. The block ends before the file is read again, so the
        // test relies on the destructor to have the saved changes on disk.
        settings.Save();
    }
    const SettingsFile again(path);
    // The object above read "keyboard" and never set this key. Finding "switch" shows that a save
    // puts only its own changes into the file as it now stands, and does not write back what it
    // once read.
    EXPECT_EQ(again.Value(QStringLiteral("Pedals/Mode")).toString(), QStringLiteral("switch"));
    EXPECT_EQ(again.Value(QStringLiteral("Timestamps/Format")).toString(), QStringLiteral("[mm:ss]"));
    EXPECT_EQ(again.ChildGroups(QStringLiteral("Resume/Places")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(again.Value(QStringLiteral("Resume/Places/b/Second")).toInt(), 34);
    EXPECT_TRUE(again.SetAsideAs().isEmpty());
    EXPECT_EQ(Files(), QStringList{QStringLiteral("hollisk.conf")}) << "no lock or temporary file is left";
}

// The changes are written in the order of their keys, not as they were
// made: what a group's removal left must come out the same.
TEST_F(SettingsFileTest, ChangesToAGroupAndUnderItAreWrittenAsTheyWereMade)
{
    // In this format a backslash separates groups inside a key, so the first line under [Resume]
    // is "Resume/Places/a/Second".
    Write("[Resume]\nPlaces\\a\\Second=1\nPlaces\\b\\Second=2\nPlaces\\c\\Second=3\n");
    {
        SettingsFile settings(path);
        settings.SetValue(QStringLiteral("Resume/Places/a/Second"), 10);
        // Has to take away both the pending 10 for "a" and what the file holds for "a", "b" and
        // "c". The values set after it must survive it, although their keys sort after the group's
        // own.
        settings.Remove(QStringLiteral("Resume/Places"));
        settings.SetValue(QStringLiteral("Resume/Places/b/Second"), 20);
        settings.SetValue(QStringLiteral("Resume/Places/c/Second"), 30);
        settings.Remove(QStringLiteral("Resume/Places/c"));
        settings.Save();
    }
    const SettingsFile again(path);
    // "a" went with the group and "c" was removed again after its 30 was set, so only "b" is left,
    // with the new 20 and not the file's 2.
    EXPECT_EQ(again.ChildGroups(QStringLiteral("Resume/Places")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(again.Value(QStringLiteral("Resume/Places/b/Second")).toInt(), 20);
}

TEST_F(SettingsFileTest, NoFileReadsAsNoneAndIsWrittenOnlyWhenSomethingIsSaved)
{
    {
        SettingsFile settings(path);
        // An invalid value means that the key is absent, which a caller can tell from a stored
        // false.
        EXPECT_FALSE(settings.Value(QStringLiteral("Resume/Enabled")).isValid());
        settings.Save();
    }
    EXPECT_TRUE(Files().isEmpty()) << "a start that changes nothing writes nothing";
}

TEST_F(SettingsFileTest, TheDefaultFileIsInTheConfigurationFolderOfXdgConfigHome)
{
    // The test entry points XDG_CONFIG_HOME at a folder of its own.
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(SettingsFile::DefaultPath(), home + QStringLiteral("/hollisk/hollisk.conf"));
    // The path must not lead to the user's own settings; this holds as long as the entry point's
    // folder lies outside ~/.config.
    EXPECT_FALSE(SettingsFile::DefaultPath().startsWith(QDir::homePath() + QStringLiteral("/.config/")));
}

TEST_F(SettingsFileTest, ABrokenOrForeignFileIsSetAsideWithOneLineAndReadsAsNone)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        // A part of the line expected on standard error, which tells the reasons for refusal
        // apart.
        const char* says;
    };
    // The binary case passes a length because a plain literal would end at its \0, and its literal
    // is split because the E would otherwise count as a digit of \x7f. The last three cases
    // contain a full "Enabled=true" line, so reading nothing from them shows that a refused file
    // is not used in part.
    const Case cases[] = {
        {"binary data",
         QByteArray("\x7f"
                    "ELF\0\1\2[Resume]\nEnabled=true\n",
                    24),
         "holds binary data"},
        {"not UTF-8", QByteArray("[Resume]\nEnabled=\xff\xfe\n"), "is not UTF-8 text"},
        {"a section left open", QByteArray("[Resume\nEnabled=true\n"), "not in the format"},
        {"a line that is no key", QByteArray("[Resume]\nEnabled=true\nthis is a letter\n"), "not in the format"},
        // In its format, but no file this program writes is near that size.
        {"over the bound", withNoteToTheSize(SettingsFile::MaxBytes + 1), "is over 1048576 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left. With its ".broken" file still there, this case's file
        // would be set aside under a numbered name and the check of the name would fail.
        for (const QString& file : Files())
            QFile::remove(folder.filePath(QStringLiteral("hollisk/") + file));
        Write(c.bytes);
        ::testing::internal::CaptureStderr();
        // The file is read, judged and moved in the constructor, so the capture needs to span only
        // this line.
        const SettingsFile settings(path);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(settings.Value(QStringLiteral("Resume/Enabled")).isValid());
        EXPECT_EQ(settings.SetAsideAs(), path + QStringLiteral(".broken"));
        // The file was moved and not copied, which leaves its place free for a new one.
        EXPECT_FALSE(QFile::exists(path));
        QFile aside(settings.SetAsideAs());
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.bytes) << "set aside as it was";
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find(path.toStdString()), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(SettingsFileTest, AFileOfTheLargestSizeReadIsRead)
{
    // The bound itself is still allowed: exactly MaxBytes is read, while the case with one byte
    // more, above, is refused.
    Write(withNoteToTheSize(SettingsFile::MaxBytes));
    ::testing::internal::CaptureStderr();
    const SettingsFile settings(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(settings.Value(QStringLiteral("Resume/Enabled")).toBool());
    EXPECT_TRUE(settings.SetAsideAs().isEmpty());
}

TEST_F(SettingsFileTest, ASecondBrokenFileDoesNotReplaceTheFirstSetAside)
{
    // The length is given because a literal alone would make an empty array. The two files differ
    // in size, one byte and two, so that the size checked at the end tells which is which.
    Write(QByteArray("\0", 1));
    ::testing::internal::CaptureStderr();
    const SettingsFile first(path);
    // The first object has already moved its file away, so this creates a new one at the same
    // path.
    Write(QByteArray("\0\0", 2));
    const SettingsFile second(path);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.SetAsideAs(), path + QStringLiteral(".broken"));
    EXPECT_EQ(second.SetAsideAs(), path + QStringLiteral(".broken-2"));
    EXPECT_EQ(QFileInfo(first.SetAsideAs()).size(), 1);
}

TEST_F(SettingsFileTest, AFolderWhereTheFileShouldBeIsSetAsideToo)
{
    // Makes a folder with the very name of the settings file.
    ASSERT_TRUE(QDir().mkpath(path));
    ::testing::internal::CaptureStderr();
    SettingsFile settings(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is not a file"), std::string::npos) << said;
    EXPECT_TRUE(QFileInfo(settings.SetAsideAs()).isDir());
    settings.SetValue(QStringLiteral("Resume/Enabled"), true);
    settings.Save();
    // The object is still alive here, so no destructor has finished the write yet; without this
    // wait the check below could run before the file exists.
    settings.WaitForWrites();
    EXPECT_TRUE(QFileInfo(path).isFile()) << "the program's own file takes its place";
}

// A write that the system cuts off midway (here a limit on the size of a
// file, as a full disk would) leaves the last file written, whole, and the
// next write makes good what the cut one lost.
TEST_F(SettingsFileTest, AWriteCutOffMidwayLeavesTheLastGoodFile)
{
    {
        SettingsFile settings(path);
        settings.SetValue(QStringLiteral("Resume/Enabled"), true);
        settings.Save();
    }
    const QByteArray good = Read();
    // Read also gives an empty array on failure, and two failures would compare equal further
    // down.
    ASSERT_FALSE(good.isEmpty());

    SettingsFile settings(path);
    // 200 paths of 100 letters come to more than 20000 bytes, far over the 4096 that the limit
    // below adds to the good file's size, so the write starts and then fails partway.
    for (int i = 0; i < 200; ++i)
        settings.SetValue(QStringLiteral("Resume/Places/%1/Path").arg(i), QString(100, QLatin1Char('x')));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit cut = before;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again without privileges.
    cut.rlim_cur = static_cast<rlim_t>(good.size() + 4096);
    // By default this signal ends the process when a file outgrows the limit. Ignored, it leaves
    // the write to fail with an error, as on a full disk. It has to be set before the limit is.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
    ::testing::internal::CaptureStderr();
    settings.Save();
    // The limit holds for the whole process, so the write must have ended before the limit is
    // lifted, or it might succeed after all.
    settings.WaitForWrites();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(Read(), good) << "the file is the last one written, not a part of the new one";
    EXPECT_EQ(Files(), QStringList{QStringLiteral("hollisk.conf")}) << "the cut-off copy is gone";
    EXPECT_NE(said.find("cannot save the settings"), std::string::npos) << said;
    EXPECT_TRUE(SettingsFile(path).Value(QStringLiteral("Resume/Enabled")).toBool());

    settings.SetValue(QStringLiteral("Timestamps/Format"), QStringLiteral("hh:mm:ss"));
    settings.Save();
    settings.WaitForWrites();
    const SettingsFile after(path);
    // Only one key was set since the failed write, yet all 200 places are in the file: the object
    // kept the changes it could not write and saved them along with the new one.
    EXPECT_EQ(after.ChildGroups(QStringLiteral("Resume/Places")).size(), 200);
    EXPECT_EQ(after.Value(QStringLiteral("Timestamps/Format")).toString(), QStringLiteral("hh:mm:ss"));
}
