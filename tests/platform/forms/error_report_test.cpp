// The error report: a failure that leaves an event handler is shown in a
// box captioned with the title, and the program goes on.
//
// Its own program: the failures unwind through Qt's event delivery, whose
// frames are built without exception cleanups and leak what they hold
// (see error_report.supp).
#include "platform/forms/application.h"
#include "platform/forms/exceptions.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/message_box_recorder.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using hollisk::forms::Application;
using hollisk::forms::EAbort;
using hollisk::forms::EMCIDeviceError;
using hollisk::forms::TApplication;

TEST(ApplicationErrorText, FullStopFollowsUnlessTheTextEndsInAFullStopOrBelow)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Done.", "Done."},
        {"Why?", "Why?."},
        {"Stop!", "Stop!"},
        {"(see log)", "(see log)"},
        {"one,", "one,"},
        {"trailing ", "trailing "},
        {"dash -", "dash -"},
        {"No MCI device open", "No MCI device open."},
        {"Error 42", "Error 42."},
        {"Cause:", "Cause:."},
        {"path /", "path /."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(TApplication::WithFullStop(QString::fromLatin1(c.message)), QString::fromLatin1(c.shown));
    }
}

// A window with a button whose click fails as the test chooses, and the
// message boxes the report shows.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Fail"), &window);
        grabber = new QWidget(&window);
        grabber->setMinimumSize(20, 20);
        layout->addWidget(button);
        layout->addWidget(grabber);
        QObject::connect(button, &QPushButton::clicked, [this] { failure(); });
        window.show();
    }

    void TearDown() override
    {
        if (QWidget::mouseGrabber())
            QWidget::mouseGrabber()->releaseMouse();
    }

    // Through the application's event delivery, which is where the report sits.
    void ClickButton() { QTest::mouseClick(button, Qt::LeftButton); }

    QWidget window;
    QPushButton* button = nullptr;
    QWidget* grabber = nullptr;
    std::function<void()> failure;
    QWidget* grabberAtReport = nullptr;
    hollisk::testing::MessageBoxRecorder recorder{[this] { grabberAtReport = QWidget::mouseGrabber(); }};
    std::vector<hollisk::testing::MessageBoxRecorder::Box>& boxes = recorder.boxes;
};

TEST_F(ErrorReportTest, AFailureInAHandlerIsShownUnderTheTitleAndTheProgramGoesOn)
{
    failure = [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); };
    ClickButton();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Application->Title());
    EXPECT_EQ(boxes[0].text, QStringLiteral("No MCI device open."));

    failure = [] { throw std::runtime_error("The disk is full"); };
    ClickButton();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, Application->Title());
    EXPECT_EQ(boxes[1].text, QStringLiteral("The disk is full."));
}

TEST_F(ErrorReportTest, AnAbortShowsNothing)
{
    failure = [] { throw EAbort(); };
    ClickButton();
    EXPECT_TRUE(boxes.empty());

    // ...and leaves the report working for the next failure.
    failure = [] { throw EMCIDeviceError(QStringLiteral("Next")); };
    ClickButton();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Next."));
}

TEST_F(ErrorReportTest, TheReportReleasesAMouseGrab)
{
    failure = [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); };
    grabber->grabMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), grabber);
    ClickButton();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(grabberAtReport, nullptr) << "the grab was still held while the box showed";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

} // namespace
