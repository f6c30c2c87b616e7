// The scroll bar: settings from code stay quiet, every user action reaches
// OnScroll, and the handler has the last word on where the thumb goes.
#include "platform/forms/exceptions.h"
#include "platform/forms/scroll_bar.h"

#include <QKeySequence>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace hollisk::forms {
// Readable names in failure messages.
void PrintTo(TScrollCode code, std::ostream* out)
{
    // The array is indexed by the code's numeric value, so its order has to follow the enumerators
    // of TScrollCode. A code added there without a name at the same place here would print a wrong
    // name or read past the end.
    static const char* const names[] = {"scLineUp", "scLineDown", "scPageUp", "scPageDown", "scPosition",
                                        "scTrack",  "scTop",      "scBottom", "scEndScroll"};
    *out << names[code];
}
} // namespace hollisk::forms

namespace {

using namespace hollisk::forms;
using Report = std::pair<TScrollCode, int>;
using Reports = std::vector<Report>;

// The bar with a way to find its parts on screen.
class ProbedScrollBar : public TScrollBar {
public:
    using TScrollBar::TScrollBar;

    // Asks the style with the same option the bar paints itself with, so the rectangle is where
    // the part is drawn now, in the bar's own coordinates. The thumb and the page areas move with
    // the position, so their rectangles hold only for the position at the time of the call.
    QRect PartRect(QStyle::SubControl part) const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
    }

    // Where the thumb's left edge is while the bar is at the value.
    int ThumbLeftAt(int value) const
    {
        // The left edge can travel only the groove's width less the thumb's own. With 100 pixels
        // of such room and a range of 0 to 10, value 7 puts the edge 70 pixels into the groove.
        const QRect groove = PartRect(QStyle::SC_ScrollBarGroove);
        const QRect thumb = PartRect(QStyle::SC_ScrollBarSlider);
        return groove.x() +
            QStyle::sliderPositionFromValue(minimum(), maximum(), value, groove.width() - thumb.width());
    }
};

class ScrollBarTest : public ::testing::Test {
protected:
    // Each test starts at position 5 in a range ending at 10, which leaves room to move both ways.
    // The handler is attached after these settings.
    void SetUp() override
    {
        window.resize(240, 40);
        // The window owns the bar as its child and deletes it.
        bar = new ProbedScrollBar(&window);
        bar->setGeometry(10, 10, 220, 18);
        bar->SetMax(10);
        bar->SetPosition(5);
        // The position is recorded before answer may change it, so reports holds what the bar
        // offered, not what the handler chose. A choice shows up in a later report or in
        // Position().
        bar->OnScroll = [this](QObject* sender, TScrollCode code, int& position) {
            EXPECT_EQ(sender, bar);
            reports.emplace_back(code, position);
            if (answer)
                answer(code, position);
        };
        window.show();
    }

    void Click(QPoint at) { QTest::mouseClick(bar, Qt::LeftButton, {}, at); }

    QWidget window;
    ProbedScrollBar* bar = nullptr;
    Reports reports;
    // The handler's choice of position, where a test makes one.
    std::function<void(TScrollCode, int&)> answer;
};

TEST_F(ScrollBarTest, SettingsFromCodeClampThePositionAndReportNothing)
{
    // Values outside 0 to 10 land on the nearer end: 50 gives 10, -3 gives 0.
    bar->SetPosition(50);
    EXPECT_EQ(bar->Position(), 10);
    bar->SetPosition(-3);
    EXPECT_EQ(bar->Position(), 0);
    bar->SetPosition(8);
    // Narrowing the range pulls the position along, from 8 to 6. The limits may then meet, as 6
    // and 6 do.
    bar->SetMax(6);
    EXPECT_EQ(bar->Position(), 6);
    bar->SetMin(6);
    EXPECT_EQ(bar->Position(), 6);
    // The maximum has to be raised first: a minimum of 9 over a maximum of 6 would be refused.
    bar->SetMax(20);
    bar->SetMin(9);
    EXPECT_EQ(bar->Position(), 9);
    EXPECT_EQ(reports, Reports{});
}

TEST_F(ScrollBarTest, ALimitBeyondTheOtherIsRefused)
{
    bar->SetMin(2);
    // With the range at 2 to 10, 1 and 11 are the nearest values past the opposite limit, so they
    // test the edge of the rule.
    const std::function<void()> refused[] = {[this] { bar->SetMax(1); }, [this] { bar->SetMin(11); }};
    for (const auto& set : refused) {
        try {
            set();
            // This records a failure without throwing, so the checks on the unchanged state below
            // still run.
            ADD_FAILURE() << "no failure raised";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Scrollbar property out of range"));
        }
        EXPECT_EQ(bar->Min(), 2);
        EXPECT_EQ(bar->Max(), 10);
        EXPECT_EQ(bar->Position(), 5);
    }
    // Limits that meet are accepted, and the position follows from 5 to 2.
    EXPECT_NO_THROW(bar->SetMax(2));
    EXPECT_EQ(bar->Position(), 2);
}

TEST_F(ScrollBarTest, KeysReportTheirCodeThenTheEndOfScrolling)
{
    // The page keys move by one just as the arrow keys do, so only the reported code tells them
    // apart.
    const struct {
        Qt::Key key;
        int from;
        TScrollCode code;
        int position;
    } cases[] = {
        {Qt::Key_Left, 5, scLineUp, 4},
        {Qt::Key_Up, 5, scLineUp, 4},
        {Qt::Key_Right, 5, scLineDown, 6},
        {Qt::Key_Down, 5, scLineDown, 6},
        {Qt::Key_PageUp, 5, scPageUp, 4},
        {Qt::Key_PageDown, 5, scPageDown, 6},
        {Qt::Key_Home, 5, scTop, 0},
        {Qt::Key_End, 5, scBottom, 10},
        // At an end the action is still reported, with the clamped position.
        {Qt::Key_Right, 10, scLineDown, 10},
        {Qt::Key_PageUp, 0, scPageUp, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << QKeySequence(c.key).toString().toStdString() << " from "
                                        << c.from);
        // Every case sets its own start, and the reports of the case before are dropped so that
        // the comparison sees one key press.
        bar->SetPosition(c.from);
        reports.clear();
        QTest::keyClick(bar, c.key);
        EXPECT_EQ(reports, (Reports{{c.code, c.position}, {scEndScroll, c.position}}));
        EXPECT_EQ(bar->Position(), c.position);
    }
}

TEST_F(ScrollBarTest, TheHandlersPositionIsWhereTheThumbGoes)
{
    // Only the step is answered. The end of scrolling passes unanswered and must already carry the
    // 2 chosen here, not the 6 the bar offered.
    answer = [](TScrollCode code, int& position) {
        if (code == scLineDown)
            position = 2;
    };
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(reports, (Reports{{scLineDown, 6}, {scEndScroll, 2}}));
    EXPECT_EQ(bar->Position(), 2);
    // Qt keeps the slider position apart from the value, so the thumb is checked on its own.
    EXPECT_EQ(bar->sliderPosition(), 2);
}

TEST_F(ScrollBarTest, ClicksOnTheArrowsStepAndOnTheTrackPageByOne)
{
    // Both areas are measured at position 5, where there is track on either side of the thumb. The
    // loop returns to 5 before each click, which keeps the points valid.
    const QRect addPage = bar->PartRect(QStyle::SC_ScrollBarAddPage);
    const QRect subPage = bar->PartRect(QStyle::SC_ScrollBarSubPage);
    const struct {
        const char* part;
        QPoint at;
        TScrollCode code;
        int position;
    } cases[] = {
        {"right arrow", bar->PartRect(QStyle::SC_ScrollBarAddLine).center(), scLineDown, 6},
        {"left arrow", bar->PartRect(QStyle::SC_ScrollBarSubLine).center(), scLineUp, 4},
        // Far from the thumb, where a jump to the click would land elsewhere.
        {"track right of the thumb", QPoint(addPage.right() - 1, addPage.center().y()), scPageDown, 6},
        {"track left of the thumb", QPoint(subPage.left() + 1, subPage.center().y()), scPageUp, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        bar->SetPosition(5);
        reports.clear();
        Click(c.at);
        EXPECT_EQ(reports, (Reports{{c.code, c.position}, {scEndScroll, c.position}}));
        EXPECT_EQ(bar->Position(), c.position);
    }
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksThenReportsThePositionThenTheEnd)
{
    const QPoint grip = bar->PartRect(QStyle::SC_ScrollBarSlider).center();
    // The pointer holds the thumb at this distance from its left edge. Adding it to the edge for a
    // value gives the pointer's place for that value: with the edge at 100 and the grip at 110, an
    // edge of 120 needs the pointer at 120 + 10 = 130.
    const int gripOffset = grip.x() - bar->ThumbLeftAt(5);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    for (int value : {6, 7})
        QTest::mouseMove(bar, QPoint(bar->ThumbLeftAt(value) + gripOffset, grip.y()));
    // The release is at the point of the last move, so it adds no further scTrack.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->ThumbLeftAt(7) + gripOffset, grip.y()));

    EXPECT_EQ(reports, (Reports{{scTrack, 6}, {scTrack, 7}, {scPosition, 7}, {scEndScroll, 7}}));
    EXPECT_EQ(bar->Position(), 7);
}

TEST_F(ScrollBarTest, TheHandlersPositionAtTheEndOfADragIsKept)
{
    answer = [](TScrollCode code, int& position) {
        if (code == scPosition)
            position = 3;
    };
    const QPoint grip = bar->PartRect(QStyle::SC_ScrollBarSlider).center();
    // The grip's distance from the thumb's edge at 5, carried over to the edge at 8.
    const QPoint to(bar->ThumbLeftAt(8) + grip.x() - bar->ThumbLeftAt(5), grip.y());
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);

    // One move from 5 to 8 gives one scTrack. The bar offers 8 on release, and the end report
    // carries the 3 put in its place.
    EXPECT_EQ(reports, (Reports{{scTrack, 8}, {scPosition, 8}, {scEndScroll, 3}}));
    EXPECT_EQ(bar->Position(), 3);
}

TEST_F(ScrollBarTest, ScrollToReportsWhatTheReleaseOfADragThereReports)
{
    const struct {
        int to;
        int reported;
    } cases[] = {{8, 8}, {0, 0}, {50, 10}, {-4, 0}, {5, 5}};
    // The position is not reset between cases, so the bar goes from 5 to 8, 0, 10, 0 and 5. Unlike
    // a real drag, ScrollTo gives no scTrack and no scEndScroll.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        reports.clear();
        bar->ScrollTo(c.to);
        EXPECT_EQ(reports, (Reports{{scPosition, c.reported}})) << "within the range, once, and reported even unmoved";
        EXPECT_EQ(bar->Position(), c.reported);
    }
    answer = [](TScrollCode, int& position) { position = 2; };
    bar->ScrollTo(9);
    EXPECT_EQ(bar->Position(), 2) << "the handler has the last word";
}

TEST_F(ScrollBarTest, ADisabledBarTakesNoInput)
{
    bar->setEnabled(false);
    // Right and Left would cancel each other out in the position, so the empty reports are needed
    // as proof beside it.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_End})
        QTest::keyClick(bar, key);
    Click(bar->PartRect(QStyle::SC_ScrollBarAddLine).center());
    Click(bar->PartRect(QStyle::SC_ScrollBarAddPage).center());
    EXPECT_EQ(reports, Reports{});
    EXPECT_EQ(bar->Position(), 5);
}

} // namespace
