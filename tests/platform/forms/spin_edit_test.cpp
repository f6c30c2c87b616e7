// The settings field: what its text reads as, when the limits apply, and
// which keys it takes. Driven by keys and clicks on a shown, active window.
#include "platform/forms/spin_edit.h"
#include "platform/forms/system_beep.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/pump.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using hollisk::forms::SetSystemBeepHandler;
using hollisk::forms::TSpinEdit;
using hollisk::testing::PumpUntil;

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// The field with a way to find its buttons on screen.
class ProbedSpinEdit : public TSpinEdit {
public:
    using TSpinEdit::TSpinEdit;

    // The point is in the field's own coordinates, as QTest::mouseClick takes it, and follows the
    // layout of the current style.
    QPoint ButtonCentre(QStyle::SubControl button) const
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, button, this).center();
    }
};

class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts the beeps in place of sounding them, so a test can check how many keys were
        // refused.
        SetSystemBeepHandler([this] { ++beeps; });
        auto* layout = new QVBoxLayout(&window);
        edit = new ProbedSpinEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Activation comes through the event loop, and the field cannot get the keyboard focus
        // before it. A failure here keeps the test body from running.
        ASSERT_TRUE(PumpUntil([this] { return window.isActiveWindow(); }));
        FocusField();
    }

    // The beep handler and the default locale belong to the whole process. The handler also refers
    // to this fixture, so it must be gone before the fixture is.
    void TearDown() override
    {
        SetSystemBeepHandler({});
        QLocale::setDefault(savedLocale);
    }

    void FocusField()
    {
        edit->setFocus();
        ASSERT_TRUE(PumpUntil([this] { return edit->hasFocus(); }));
    }

    void SetLimits(std::int32_t min, std::int32_t max)
    {
        // The limits are set one after the other and may cross, for good or only between the two
        // calls. The field takes them either way.
        edit->SetMinValue(min);
        edit->SetMaxValue(max);
    }

    // Replaces the whole text by typing, as a user would.
    void Retype(const QString& text)
    {
        // Deleting the selection first matters for an empty text: typing nothing over a selection
        // would leave the old text there.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }

    // Puts a text in the field that no typing could give.
    void PlaceText(const QString& text) { edit->findChild<QLineEdit*>()->setText(text); }

    void LeaveWithTab()
    {
        // The other field is next in the tab order. Waiting until it has the focus makes sure the
        // edit has lost it, which is when the limits are applied.
        QTest::keyClick(edit, Qt::Key_Tab);
        ASSERT_TRUE(PumpUntil([this] { return other->hasFocus(); }));
    }

    // A default-constructed QLocale takes the default of that moment, so this holds the locale
    // from before the test changes it.
    QLocale savedLocale;
    QWidget window;
    ProbedSpinEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    int beeps = 0;
};

TEST_F(SpinEditTest, TextReadsAsSigned32BitWholeNumberElseMinValue)
{
    // A minimum of 3 tells "read as MinValue" from a plain 0, and a maximum
    // of 6 shows that reading applies no limit.
    SetLimits(3, 6);
    // Blanks are allowed before the number but not after it or within it. 2147483648 is one past
    // the largest 32-bit value, so it reads as the minimum, 3, and is not cut to the nearest value
    // that fits.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"5", 5},
        {"   5", 5},
        {"+5", 5},
        {" -5", -5},
        {"007", 7},
        {"50", 50},
        {"-40", -40},
        {"2147483647", Int32Max},
        {"-2147483648", Int32Min},
        {"2147483648", 3},
        {"-2147483649", 3},
        {"99999999999999999999999", 3},
        {"", 3},
        {"   ", 3},
        {"-", 3},
        {"+", 3},
        {"2.5", 3},
        {"5 ", 3},
        {"5x", 3},
        {"4 2", 3},
        {"- 5", 3},
        {"--5", 3},
        {"+-5", 3},
        {"0x10", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Typing would refuse letters and blanks, so the text goes straight into the inner line
        // edit.
        PlaceText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit->Value(), c.value);
    }
}

TEST_F(SpinEditTest, TypedValueReadsUnlimitedUntilTheFieldIsLeft)
{
    SetLimits(1, 6);
    Retype(QStringLiteral("50"));
    // 50 is above the maximum of 6 but reads as it stands, since only leaving the field limits it.
    EXPECT_EQ(edit->Value(), 50);
    EXPECT_EQ(beeps, 0);
    LeaveWithTab();
    EXPECT_EQ(edit->text(), QStringLiteral("6"));
}

TEST_F(SpinEditTest, WrittenValueIsLimited)
{
    // The cases fit one rule: with equal limits the value is kept; otherwise a value below the
    // minimum becomes the minimum, and only then a value above the maximum becomes the maximum.
    // For 5..2, 3 is below 5 and gives 5, while 5 is not below 5 but above 2 and gives 2.
    const struct {
        std::int32_t min, max;
        std::int64_t written;
        const char* text;
    } cases[] = {
        // Equal limits are no limits, also when they are not 0.
        {0, 0, -5, "-5"},
        {0, 0, 100000, "100000"},
        {5, 5, 3, "3"},
        {5, 5, 9, "9"},
        {1, 6, 0, "1"},
        {1, 6, 1, "1"},
        {1, 6, 4, "4"},
        {1, 6, 6, "6"},
        {1, 6, 7, "6"},
        // A maximum below the minimum takes every value from the minimum up.
        {1, 0, 1, "0"},
        {1, 0, 500, "0"},
        {1, 0, 0, "1"},
        {1, 0, -7, "1"},
        // Between such limits the minimum is tested first.
        {5, 2, 3, "5"},
        {5, 2, 2, "5"},
        {5, 2, 5, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " written " << c.written);
        SetLimits(c.min, c.max);
        edit->SetValue(c.written);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(SpinEditTest, ChangingLimitsLeavesTheTextUntilTheNextWrite)
{
    edit->SetValue(50);
    SetLimits(1, 6);
    EXPECT_EQ(edit->text(), QStringLiteral("50"));
    SetLimits(60, 70);
    EXPECT_EQ(edit->text(), QStringLiteral("50"));
    // The step starts from the text: 50 becomes 51, which is below the new minimum of 60, so 60 is
    // written.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("60"));
}

TEST_F(SpinEditTest, UpAndDownKeysStepReadLimitWrite)
{
    // An empty text reads as the minimum, so Up gives 1 + 1 = 2. "2.5" reads as 1 too, and Down
    // gives 0, limited back to 1. With 1..0, Up from 0 gives 1, which is not below the minimum but
    // above the maximum, so 0 is written.
    const struct {
        std::int32_t min, max;
        const char* typed;
        Qt::Key key;
        const char* text;
    } cases[] = {
        {1, 6, "3", Qt::Key_Up, "4"},
        {1, 6, "3", Qt::Key_Down, "2"},
        {1, 6, "6", Qt::Key_Up, "6"},
        {1, 6, "1", Qt::Key_Down, "1"},
        // The read value is stepped, then limited.
        {1, 6, "50", Qt::Key_Up, "6"},
        {1, 6, "50", Qt::Key_Down, "6"},
        {1, 6, "-5", Qt::Key_Down, "1"},
        {1, 6, "", Qt::Key_Up, "2"},
        {1, 6, "2.5", Qt::Key_Down, "1"},
        {0, 0, "0", Qt::Key_Down, "-1"},
        {0, 0, "-1", Qt::Key_Down, "-2"},
        {1, 0, "0", Qt::Key_Up, "0"},
        {1, 0, "-3", Qt::Key_Down, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " \"" << c.typed << "\" "
                                        << (c.key == Qt::Key_Up ? "up" : "down"));
        SetLimits(c.min, c.max);
        Retype(QString::fromLatin1(c.typed));
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(SpinEditTest, ButtonsStepAndTakeTheFocus)
{
    SetLimits(1, 6);
    edit->SetValue(5);
    // The focus is moved away first, so that having it after the click shows that the button took
    // it.
    other->setFocus();
    ASSERT_TRUE(PumpUntil([this] { return other->hasFocus(); }));

    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->ButtonCentre(QStyle::SC_SpinBoxUp));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("6"));
    // The step to 7 is limited back to 6. The two steps down then start from 6 and end at 4.
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->ButtonCentre(QStyle::SC_SpinBoxUp));
    EXPECT_EQ(edit->text(), QStringLiteral("6"));
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->ButtonCentre(QStyle::SC_SpinBoxDown));
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->ButtonCentre(QStyle::SC_SpinBoxDown));
    EXPECT_EQ(edit->text(), QStringLiteral("4"));
}

TEST_F(SpinEditTest, LeavingRewritesOnlyAValueTheLimitsChange)
{
    // The text and the value are checked apart because they can differ: "2.5" stays in the field
    // while the value reads as 1.
    const struct {
        std::int32_t min, max;
        const char* typed;
        const char* text;
        std::int32_t value;
    } cases[] = {
        {1, 6, "50", "6", 6},
        {1, 6, "-4", "1", 1},
        // Within the limits the text stays as typed, leading zeros and all.
        {1, 6, "005", "005", 5},
        {1, 6, "+3", "+3", 3},
        // A text that is no number stays and goes on reading as MinValue.
        {1, 6, "", "", 1},
        {1, 6, "-", "-", 1},
        {1, 6, "2.5", "2.5", 1},
        {0, 0, "-40", "-40", -40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " \"" << c.typed << "\"");
        SetLimits(c.min, c.max);
        // The case before left the focus in the other field, and leaving with Tab needs it back
        // here.
        FocusField();
        Retype(QString::fromLatin1(c.typed));
        LeaveWithTab();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(edit->Value(), c.value);
    }
}

TEST_F(SpinEditTest, TypingTakesDigitsSignsAndTheLocalesSeparatorAndBeepsAtTheRest)
{
    const struct {
        QLocale locale;
        QString separator;
        QString otherSeparator;
    } locales[] = {
        {QLocale::c(), QStringLiteral("."), QStringLiteral(",")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral(","), QStringLiteral(".")},
    };
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale.name().toStdString());
        // The locale changes while the field exists, so the field must go by the default locale at
        // the time of typing, not the one it was created under.
        QLocale::setDefault(l.locale);
        Retype(QString());
        // Reset after the field is emptied, so only the keys typed below count.
        beeps = 0;

        const QString accepted = QStringLiteral("0123456789+-") + l.separator;
        QTest::keyClicks(edit, accepted);
        EXPECT_EQ(edit->text(), accepted);
        EXPECT_EQ(beeps, 0);

        // The other locale's separator and the eight characters after it make nine refused keys.
        // Return and Enter add one beep each, eleven in all. The blank is among them: it may stand
        // before a number in the text but cannot be typed.
        const QString refused = l.otherSeparator + QStringLiteral("a Ze*/x=");
        QTest::keyClicks(edit, refused);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(edit->text(), accepted);
        EXPECT_EQ(beeps, refused.size() + 2);
    }
}

TEST_F(SpinEditTest, ControlKeysPassWithoutBeep)
{
    Retype(QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    // Home puts the cursor before the "1", so Delete takes that and leaves "2".
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(beeps, 0);
}

TEST_F(SpinEditTest, PasteAndCutAreNotFiltered)
{
    // A minimum of 4 differs from both 0 and the typed 12, so the value read after pasting can
    // only be the minimum.
    SetLimits(4, 9);
    Retype(QStringLiteral("12"));
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    // The cursor is still at the end after typing, so the paste is added to "12".
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("12abc"));
    EXPECT_EQ(edit->Value(), 4) << "a pasted non-number reads as MinValue";

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString());
    // Cut replaced the clipboard's "abc" with the whole text, so the shortcut did copy and not
    // merely delete.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12abc"));
    EXPECT_EQ(beeps, 0);
}

} // namespace
