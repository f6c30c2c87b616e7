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
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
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

// While an error box is open, failures that arrive through its own loop (a
// hundred from another program, say) open no box and no loop of their own:
// the open box counts them and shows the last, and once it is closed the
// next failure has a box again.
TEST(ErrorBox, FailuresWhileABoxIsOpenJoinItInsteadOfStacking)
{
    int failures = 0;
    FailingReceiver receiver;
    receiver.failure = [&failures] { throw EMCIDeviceError(QStringLiteral("Failure %1").arg(++failures)); };
    const auto fail = [&receiver] { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); };
    QWidget* firstBox = nullptr;
    bool stacked = false;
    // A box over the first one is closed at once, so that a stacking report
    // fails here rather than waiting for a click.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (firstBox == nullptr) {
            firstBox = modal;
        } else if (modal != nullptr && modal != firstBox) {
            stacked = true;
            qobject_cast<QDialog*>(modal)->reject();
        }
    });
    watch.start(1);
    QString shown;
    hollisk::testing::Later([&] {
        hollisk::testing::PumpUntil([&] { return firstBox != nullptr; });
        for (int i = 0; i < 99; ++i)
            fail();
        hollisk::testing::PumpUntil([&] { return failures == 100; });
        shown = Application->OpenReportText();
        if (auto* box = qobject_cast<QMessageBox*>(firstBox)) {
            EXPECT_EQ(box->text(), shown);
            box->reject();
        }
    });
    fail();
    QCoreApplication::sendPostedEvents(&receiver, QEvent::User);
    EXPECT_FALSE(stacked);
    EXPECT_EQ(failures, 100);
    EXPECT_EQ(shown, QStringLiteral("Failure 1.\n\n99 more failures since; the last:\nFailure 100."));
    EXPECT_TRUE(Application->OpenReportText().isEmpty());

    hollisk::testing::MessageBoxRecorder recorder;
    fail();
    QCoreApplication::sendPostedEvents(&receiver, QEvent::User);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("Failure 101."));
}

// A quit request closes an open error box, so that the loop it holds
// returns and the program can end.
TEST(ErrorBox, AQuitRequestClosesTheOpenBox)
{
    hollisk::testing::Later([] {
        hollisk::testing::PumpUntil([] { return QApplication::activeModalWidget() != nullptr; });
        Application->Terminate();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    bound.start(10000);
    Application->HandleException(std::make_exception_ptr(EMCIDeviceError(QStringLiteral("Failure"))));
    EXPECT_TRUE(bound.isActive()) << "the box stayed open until the bound closed it";
    EXPECT_TRUE(Application->Terminated());
    Application->ResetEndFlag();
}
