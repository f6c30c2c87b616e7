// The application object: its title, and the end request with the message
// loop. The error report is tested in error_report_test.cpp.
#include "platform/forms/application.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using hollisk::forms::Application;
using hollisk::forms::TApplication;
using hollisk::testing::Later;
using hollisk::testing::PumpUntil;

TEST(ApplicationTitle, FileNameCutAtTheFirstFullStopAndLowerCasedAfterTheFirstCharacter)
{
    const struct {
        const char* fileName;
        const char* title;
    } cases[] = {
        {"MyTool.EXE", "Mytool"}, {"TRANSCRIBE.EXE", "Transcribe"}, {"a.b.exe", "a"},
        {"Hollisk", "Hollisk"},   {"HOLLISK", "Hollisk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(TApplication::TitleFromFileName(QString::fromLatin1(c.fileName)), QString::fromLatin1(c.title));
    }
}

TEST(ApplicationTitle, TheFirstCharacterIsLeftAsItIs)
{
    // Only the characters after the first are lower-cased: a file name that
    // starts in lower case keeps it, as this test program's own does.
    EXPECT_EQ(TApplication::TitleFromFileName(QStringLiteral("hollisk")), QStringLiteral("hollisk"));
    EXPECT_EQ(TApplication::TitleFromFileName(QStringLiteral("hOLLISK.bin")), QStringLiteral("hollisk"));
    EXPECT_EQ(Application->Title(), QStringLiteral("forms_tests"));
}

class EndingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&bound, &QTimer::timeout, [this] {
            boundPassed = true;
            Application->Terminate();
        });
    }

    void TearDown() override
    {
        bound.stop();
        Application->ProcessMessages();
        Application->ResetEndFlag();
    }

    // A wake-up of the test's own, every few seconds, far beyond any bound
    // under test, so that a loop or wait which ignores its bound fails
    // rather than hangs.
    void StartBound() { bound.start(5000); }

    QTimer bound;
    bool boundPassed = false;
};

TEST_F(EndingTest, TerminateTakesEffectWhenTheRequestIsHandled)
{
    Application->ProcessMessages();
    Application->Terminate();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(PumpUntil([] { return Application->Terminated(); }));
}

TEST_F(EndingTest, AHandlerPumpingMessagesSeesTheFlagAndCarriesOn)
{
    bool seen = false;
    bool carriedOn = false;
    Later([&] {
        Application->Terminate();
        Application->ProcessMessages();
        seen = Application->Terminated();
        Application->ProcessMessages();
        carriedOn = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return carriedOn; }));
    EXPECT_TRUE(seen);
}

TEST_F(EndingTest, RunReturnsOnceTheFlagIsSet)
{
    bool ranInsideRun = false;
    Later([&] {
        ranInsideRun = true;
        Application->Terminate();
    });
    StartBound();
    Application->Run();
    EXPECT_TRUE(ranInsideRun);
    EXPECT_FALSE(boundPassed);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(EndingTest, AWaitEndsAtItsBoundWhenNothingArrives)
{
    Application->ProcessMessages();
    StartBound();
    for (int i = 0; i < 3; ++i)
        Application->WaitAndProcessMessages(std::chrono::milliseconds(10));
    EXPECT_FALSE(boundPassed);
}

TEST_F(EndingTest, ANestedWaitKeepsItsOwnBound)
{
    // As in the play loop: a handler run inside one wait waits again and
    // again. The outer wait's bound is far beyond the test's time limit, so
    // only the inner waits' own bound can end them while nothing arrives.
    bool innerDone = false;
    Later([&] {
        StartBound();
        for (int i = 0; i < 3; ++i)
            Application->WaitAndProcessMessages(std::chrono::milliseconds(10));
        innerDone = true;
    });
    Application->WaitAndProcessMessages(std::chrono::minutes(10));
    EXPECT_TRUE(innerDone);
    EXPECT_FALSE(boundPassed) << "the inner waits slept past their bound";
}

TEST_F(EndingTest, AWaitWithALongerBoundThanTheLastIsNotEndedAtTheShorterOne)
{
    // As the play loop does between a play's start and the rest of it: short
    // waits, then longer ones. Only a timer of the test's own, well past the
    // short bound, may end the long wait: a wake-up at the short bound left
    // running would end it first.
    Application->ProcessMessages();
    for (int i = 0; i < 3; ++i)
        Application->WaitAndProcessMessages(std::chrono::milliseconds(5));
    bool ownTimerRan = false;
    QTimer::singleShot(100, Application, [&] { ownTimerRan = true; });
    StartBound();
    Application->WaitAndProcessMessages(std::chrono::minutes(10));
    EXPECT_TRUE(ownTimerRan) << "the long wait ended at the short bound";
    EXPECT_FALSE(boundPassed);
}

TEST_F(EndingTest, WaitingReturnsWithAMessageThatIsPosted)
{
    // The wait's own bound is far beyond the test's: only the message can
    // end it in time.
    bool postedRan = false;
    Later([&] { postedRan = true; });
    StartBound();
    Application->WaitAndProcessMessages(std::chrono::minutes(10));
    EXPECT_TRUE(postedRan);
    EXPECT_FALSE(boundPassed);
}

} // namespace
