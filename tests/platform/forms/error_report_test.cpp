// The error report: a failure that leaves an event handler is shown in a
// box captioned with the title, and the program goes on. A failure reaches it
// from a handler bound to a Qt signal, which catches at its own boundary, or
// from an event handler, caught where the application delivers the event;
// either way it never unwinds through Qt's own frames.
#include "platform/forms/application.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/handler_boundary.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/message_box_recorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using hollisk::forms::Application;
using hollisk::forms::EAbort;
using hollisk::forms::EMCIDeviceError;
using hollisk::forms::Guarded;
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

// An object of the program's own whose event handler fails as the test
// chooses.
class FailingReceiver : public QObject {
public:
    std::function<void()> failure;

protected:
    void customEvent(QEvent*) override { failure(); }
};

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
        // As the program binds its handlers.
        QObject::connect(button, &QPushButton::clicked, Guarded([this] { failure(); }));
        receiver.failure = [this] { failure(); };
        window.show();
    }

    void TearDown() override
    {
        if (QWidget::mouseGrabber())
            QWidget::mouseGrabber()->releaseMouse();
    }

    // The two ways a failure reaches the report: from a handler of a
    // signal (the button's click, through real input) and from an event
    // handler (an event posted to an object of ours and delivered by the
    // application).
    struct Way {
        const char* name;
        void (ErrorReportTest::*fail)();
    };
    static std::array<Way, 2> Ways()
    {
        return {
            {{"clicked handler", &ErrorReportTest::ClickButton}, {"event handler", &ErrorReportTest::DeliverEvent}}};
    }

    void ClickButton() { QTest::mouseClick(button, Qt::LeftButton); }
    void DeliverEvent()
    {
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&receiver, QEvent::User);
    }

    QWidget window;
    QPushButton* button = nullptr;
    QWidget* grabber = nullptr;
    FailingReceiver receiver;
    std::function<void()> failure;
    QWidget* grabberAtReport = nullptr;
    hollisk::testing::MessageBoxRecorder recorder{[this] { grabberAtReport = QWidget::mouseGrabber(); }};
    std::vector<hollisk::testing::MessageBoxRecorder::Box>& boxes = recorder.boxes;
};

TEST_F(ErrorReportTest, AFailureInAHandlerIsShownUnderTheTitleAndTheProgramGoesOn)
{
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        boxes.clear();
        failure = [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); };
        (this->*way.fail)();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, Application->Title());
        EXPECT_EQ(boxes[0].text, QStringLiteral("No MCI device open."));

        failure = [] { throw std::runtime_error("The disk is full"); };
        (this->*way.fail)();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].caption, Application->Title());
        EXPECT_EQ(boxes[1].text, QStringLiteral("The disk is full."));
    }
}

TEST_F(ErrorReportTest, AnAbortShowsNothing)
{
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        boxes.clear();
        failure = [] { throw EAbort(); };
        (this->*way.fail)();
        EXPECT_TRUE(boxes.empty());

        // ...and leaves the report working for the next failure.
        failure = [] { throw EMCIDeviceError(QStringLiteral("Next")); };
        (this->*way.fail)();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Next."));
    }
}

TEST_F(ErrorReportTest, TheReportReleasesAMouseGrab)
{
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        boxes.clear();
        grabberAtReport = &window;
        failure = [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); };
        grabber->grabMouse();
        ASSERT_EQ(QWidget::mouseGrabber(), grabber);
        (this->*way.fail)();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(grabberAtReport, nullptr) << "the grab was still held while the box showed";
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

TEST_F(ErrorReportTest, AFailingSignalHandlerEndsAtItsOwnBoundary)
{
    // Had the failure unwound through the signal's emission, the receivers
    // after the failing one would miss the click, and the button would be
    // left half-way through it.
    const QSignalSpy clicks(button, &QPushButton::clicked);
    failure = [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); };
    ClickButton();
    ClickButton();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(button->isDown());
}

TEST(HandlerBoundary, AGuardedHandlerTakesTheArgumentsItDeclares)
{
    // connect() passes a handler only the signal's arguments it takes.
    hollisk::testing::MessageBoxRecorder recorder;
    QPushButton button;
    button.setCheckable(true);
    std::vector<bool> states;
    int plainCalls = 0;
    QObject::connect(&button, &QPushButton::clicked, Guarded([&](bool checked) { states.push_back(checked); }));
    QObject::connect(&button, &QPushButton::clicked, Guarded([&] { ++plainCalls; }));
    button.click();
    button.click();
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(plainCalls, 2);
    EXPECT_TRUE(recorder.boxes.empty());
}

} // namespace
