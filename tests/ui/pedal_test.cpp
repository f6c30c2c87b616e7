// The foot pedals' actions on the main window and their items in its menu,
// against the real segment loop on a scripted player.
#include "tests/support/configuration_folder.h"
#include "tests/ui/window_fixture.h"
#include "ui/spoken_status.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

using namespace hollisk;
using hollisk::input::Pedal;
using hollisk::testing::Later;
using hollisk::testing::PumpUntil;
using hollisk::testing::WindowTest;

namespace {
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
} // namespace

// The window with its remembered settings in a folder of the test's own.
class PedalTest : public WindowTest {
protected:
    // The folder is checked before the base SetUp runs; a failed ASSERT here returns at once, and
    // the test body is then skipped.
    void SetUp() override
    {
        ASSERT_TRUE(configuration_.IsValid());
        WindowTest::SetUp();
    }

    void Middle(bool pressed) { form->Pedals->Press(Pedal::Middle, pressed); }

    // Handles events until no run goes and `plays` plays were asked for.
    bool RunEndsAfter(std::size_t plays)
    {
        // Both halves are needed. A press starts its run only once events are handled, so right
        // after it no run goes yet and the count is what keeps the wait going. The count covers
        // the whole test, not one run: a second run of one play waits for 2. It must match
        // exactly, so a run that asks for one play too many fails the wait.
        return PumpUntil([&] { return !form->Running() && audio->log.plays.size() == plays; });
    }

    // A 20 s recording from 9 s on, each play sounding until it is stopped.
    void PrepareEndlessPlays()
    {
        LoadRecording("/r/twenty.wav", 20000);
        form->ScrollBar2->SetPosition(9);
        // A play stays busy for about a billion queries, so in practice it ends only when
        // something stops it.
        audio->SetBusyQueries(1 << 30);
    }

private:
    // Made with the fixture and destroyed after TearDown, so the remembered mode has its folder
    // for the whole test, including when a test builds a second window.
    hollisk::testing::ConfigurationFolder configuration_;
};

TEST_F(PedalTest, HoldingTheMiddlePedalPlaysAndAReleaseDuringTheFirstPlayPausesIt)
{
    PrepareEndlessPlays();
    const QSignalSpy started(form->Pedals, &ui::PedalActions::MiddlePedalPlayed);
    const QSignalSpy stopped(form->Pedals, &ui::PedalActions::MiddlePedalPaused);
    // Released as soon as the first play is asked for.
    audio->OnPlay = [this](int) { Later([this] { Middle(false); }); };
    Middle(true);
    ASSERT_TRUE(RunEndsAfter(1));
    // The segment starts at the selector's 9 s and lasts 6 s, so it ends at 15000 ms.
    EXPECT_EQ(PlayedRanges(), (Ranges{{9000, 15000}}));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(form->ScrollBar2->Position(), 9);
    EXPECT_EQ(form->MediaPlayer1->Mode(), forms::mpStopped);

    // The next hold repeats that segment from its start.
    Middle(true);
    // The OnPlay set above is still in place, so this hold too is released as soon as its play is
    // asked for.
    ASSERT_TRUE(RunEndsAfter(2));
    EXPECT_EQ(PlayedRanges(), (Ranges{{9000, 15000}, {9000, 15000}}));
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_TRUE(boxes.empty());

    // A tap too short for its play to have started plays nothing.
    Middle(true);
    // No events are handled between press and release, so the start is still pending when the
    // release withdraws it. Both counts stay at the 2 of the earlier holds.
    Middle(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(audio->log.plays.size(), 2u);
    EXPECT_EQ(started.count(), 2);
}

TEST_F(PedalTest, AHoldReleasedInALaterSegmentLeavesTheSelectorAtItsStart)
{
    LoadRecording("/r/twenty.wav", 20000);
    // With 1 here each segment plays once before the run moves on, so the third play is already
    // the third segment.
    TypeInto(form->SpinEdit2, QStringLiteral("1"));
    form->ScrollBar2->SetPosition(9);
    // Plays 9, 12, then 15 s, which is released.
    audio->OnPlay = [this](int play) {
        if (play == 3)
            Later([this] { Middle(false); });
    };
    Middle(true);
    ASSERT_TRUE(RunEndsAfter(3));
    // Starts lie 3 s apart and segments last 6 s, so neighbours overlap by 3 s. The last would end
    // at 21000 and is cut to the recording's 20000.
    EXPECT_EQ(PlayedRanges(), (Ranges{{9000, 15000}, {12000, 18000}, {15000, 20000}}));
    EXPECT_EQ(form->ScrollBar2->Position(), 15);
}

TEST_F(PedalTest, ReleasingAfterTheRunEndedByItselfDoesNothing)
{
    LoadRecording("/r/three.wav", 3000);
    Middle(true);
    // The recording is shorter than one segment, so the run has no later start to go to and ends
    // after its three plays without a pause.
    ASSERT_TRUE(RunEndsAfter(3));
    ASSERT_FALSE(form->CheckBox1->isChecked());
    // Created only after the run has ended, so it counts nothing but what the late release causes.
    const QSignalSpy stopped(form->Pedals, &ui::PedalActions::MiddlePedalPaused);
    // A pause leaves CheckBox1 checked, as the toggle mode test shows; a release with no run to
    // pause must leave it clear.
    Middle(false);
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(audio->log.plays.size(), 3u);
}

TEST_F(PedalTest, InToggleModeAPressPlaysAndTheNextPausesReleasesDoNothing)
{
    PrepareEndlessPlays();
    form->PedalItems->ToggleModeAction()->trigger();
    ASSERT_EQ(form->Pedals->Mode(), ui::MiddlePedalMode::PressToToggle);
    const QSignalSpy played(form->Pedals, &ui::PedalActions::MiddlePedalPlayed);
    const QSignalSpy paused(form->Pedals, &ui::PedalActions::MiddlePedalPaused);
    audio->OnPlay = [this](int) {
        Later([this] {
            // The release comes first and must leave the run going; only the press after it
            // pauses. Both happen in one queued call, after the play has been asked for.
            Middle(false);
            EXPECT_TRUE(form->Running()) << "the release paused";
            Middle(true);
        });
    };
    Middle(true);
    ASSERT_TRUE(RunEndsAfter(1));
    EXPECT_EQ(PlayedRanges(), (Ranges{{9000, 15000}}));
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->ScrollBar2->Position(), 9);
    EXPECT_EQ(played.count(), 1);
    EXPECT_EQ(paused.count(), 1);
    // Two presses before the first play has started cancel each other.
    Middle(true);
    Middle(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(audio->log.plays.size(), 1u);
    EXPECT_FALSE(form->Running());
}

TEST_F(PedalTest, TheMiddlePedalsModeIsRememberedForTheNextStart)
{
    EXPECT_EQ(form->Pedals->Mode(), ui::MiddlePedalMode::HoldToPlay);
    EXPECT_FALSE(form->PedalItems->ToggleModeAction()->isChecked());
    form->PedalItems->ToggleModeAction()->trigger();
    // A window made afresh, as at the next start.
    delete ui::Form1;
    // Both pointers are set again because the fixture's helpers go through `form`. The old window
    // is deleted first, so the new one cannot take the mode from it.
    ui::Form1 = form = new ui::TForm1;
    EXPECT_EQ(form->Pedals->Mode(), ui::MiddlePedalMode::PressToToggle);
    EXPECT_TRUE(form->PedalItems->ToggleModeAction()->isChecked());
    // Switching back and building a third window shows that the return to the default is stored as
    // well, not just the change away from it.
    form->PedalItems->ToggleModeAction()->trigger();
    delete ui::Form1;
    ui::Form1 = form = new ui::TForm1;
    EXPECT_EQ(form->Pedals->Mode(), ui::MiddlePedalMode::HoldToPlay);
}

TEST_F(PedalTest, LeftAndRightStepAtAPressOnly)
{
    LoadRecording("/r/twenty.wav", 20000);
    form->ScrollBar2->SetPosition(9);
    const QSignalSpy back(form, &ui::TForm1::SteppedBack);
    const QSignalSpy forward(form, &ui::TForm1::SteppedForward);
    const std::pair<Pedal, bool> presses[] = {
        {Pedal::Right, true}, {Pedal::Right, false}, {Pedal::Left, true}, {Pedal::Left, false}, {Pedal::Left, true},
    };
    for (const auto& [pedal, pressed] : presses)
        form->Pedals->Press(pedal, pressed);
    // Steps of 3 s take the selector from 9 to 12, back to 9 and then to 6. The left press that
    // makes the second step back is the last one sent.
    ASSERT_TRUE(PumpUntil([&] { return back.count() == 2; }));
    EXPECT_EQ(forward.count(), 1);
    EXPECT_EQ(form->ScrollBar2->Position(), 6);
    EXPECT_TRUE(audio->log.plays.empty());
}

TEST_F(PedalTest, CtrlLeftAndCtrlRightStepWhereverTheFocusIs)
{
    LoadRecording("/r/twenty.wav", 20000);
    QWidget* const focused[] = {form->Button1, form->SpinEdit1, form->SpinEdit3, form->ScrollBar2};
    for (QWidget* widget : focused) {
        SCOPED_TRACE(widget->metaObject()->className());
        // Each pass ends at 6, so the selector is put back to 9 for the next widget.
        form->ScrollBar2->SetPosition(9);
        widget->setFocus();
        const QString textBefore = form->SpinEdit1->text();
        QTest::keyClick(widget, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(form->ScrollBar2->Position(), 12);
        QTest::keyClick(widget, Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(form->ScrollBar2->Position(), 6);
        // An edit field has its own use for arrow keys; the shortcut must step the selector
        // without changing the field's text.
        EXPECT_EQ(form->SpinEdit1->text(), textBefore);
    }
}

TEST_F(PedalTest, TheMenuEndsWithTheStepsTheModeAndThePedalsInUse)
{
    const QList<QAction*> items = form->SpeedMenu->Menu()->actions();
    const qsizetype back = items.indexOf(form->PedalItems->BackAction());
    // indexOf gives -1 for an item not in the menu, and the separator check reads the item before
    // this one, so the index must be above 0. The later lookups use value(), which gives null past
    // the end instead of reading there.
    ASSERT_GT(back, 0);
    EXPECT_TRUE(items[back - 1]->isSeparator());
    EXPECT_EQ(items.value(back + 1), form->PedalItems->ForwardAction());
    EXPECT_EQ(items.value(back + 2), form->PedalItems->ToggleModeAction());
    EXPECT_EQ(form->PedalItems->BackAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(form->PedalItems->ForwardAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Right));

    // Asks for the items anew at each call, since SetPedalsInUse changes them. They only inform,
    // so each must be disabled, and each must be in the menu.
    const auto shown = [this] {
        QStringList texts;
        for (const QAction* item : form->PedalItems->PedalItems()) {
            EXPECT_FALSE(item->isEnabled());
            EXPECT_TRUE(form->SpeedMenu->Menu()->actions().contains(item));
            texts << item->text();
        }
        return texts;
    };
    EXPECT_EQ(shown(), QStringList{QStringLiteral("No Foot Pedal in Use")});
    form->PedalItems->SetPedalsInUse({QStringLiteral("VEC USB Footpedal"), QStringLiteral("/tmp/pedal")});
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("Foot Pedal: VEC USB Footpedal"), QStringLiteral("Foot Pedal: /tmp/pedal")}));
    form->PedalItems->SetPedalsInUse({});
    EXPECT_EQ(shown(), QStringList{QStringLiteral("No Foot Pedal in Use")});
    // Back to the size at the start: the two named items are gone and the single placeholder is
    // there again, with nothing left behind.
    EXPECT_EQ(form->SpeedMenu->Menu()->actions().size(), items.size());
}

TEST_F(PedalTest, ThePedalsInUseStayInTheirSectionAsTheyComeAndGo)
{
    const QMenu& menu = *form->SpeedMenu->Menu();
    // The empty list comes second, so the placeholder has to return to the place the named pedal
    // held.
    for (const QStringList& names : {QStringList{QStringLiteral("VEC USB Footpedal")}, QStringList{}}) {
        SCOPED_TRACE(names.join(QLatin1Char(' ')).toStdString());
        form->PedalItems->SetPedalsInUse(names);
        const QList<QAction*> items = menu.actions();
        // front() relies on the list never being empty here: with no pedal in use it holds the
        // placeholder.
        const qsizetype first = items.indexOf(form->PedalItems->PedalItems().front());
        EXPECT_EQ(first, items.indexOf(form->PedalItems->ToggleModeAction()) + 1) << "right after the mode";
        EXPECT_LT(first, items.indexOf(form->Spoken->SayPositionAction())) << "before the next section";
    }
}
