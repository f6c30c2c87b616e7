// What a screen reader learns of the label that paints its own text and of
// the settings field it captions, and when it is told of a new caption.
#include "platform/forms/accessibility.h"
#include "platform/forms/label.h"
#include "platform/forms/spin_edit.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/pump.h"

#include <QAccessibleWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using hollisk::forms::SetScreenReaderSink;
using hollisk::forms::TLabel;
using hollisk::forms::TSpinEdit;
using hollisk::testing::PumpUntil;
using namespace std::chrono_literals;

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

std::vector<QAccessibleInterface*> related(QObject* object, QAccessible::Relation relation)
{
    std::vector<QAccessibleInterface*> found;
    for (const auto& [other, kind] : accessible(object)->relations(relation)) {
        if (kind == relation)
            found.push_back(other);
    }
    return found;
}

TEST(LabelAccessibility, ReadsAsStaticTextNamedByItsCaption)
{
    QWidget window;
    TLabel label(QStringLiteral("File:"), &window);
    label.setToolTip(QStringLiteral("Currently Selected File"));
    QAccessibleInterface* face = accessible(&label);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("File:"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Currently Selected File"));
    label.SetCaption(QStringLiteral("Tom & Jerry.wav"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Tom & Jerry.wav"));
    EXPECT_EQ(face->parent()->object(), &window);
    EXPECT_TRUE(related(&label, QAccessible::Labelled).empty());
}

TEST(LabelAccessibility, AFieldIsNamedAndDescribedThroughTheLabelThatCaptionsIt)
{
    QWidget window;
    TLabel caption(QStringLiteral("Loop Length"), &window);
    TSpinEdit field(&window);
    TSpinEdit uncaptioned(&window);
    field.SetMinValue(1);
    field.SetMaxValue(6);
    field.SetValue(4);
    field.setToolTip(QStringLiteral("Seconds to Play in a Segment"));
    caption.SetFocusControl(&field);

    QAccessibleInterface* face = accessible(&field);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::SpinBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Loop Length"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Seconds to Play in a Segment"));
    EXPECT_EQ(accessible(&caption)->text(QAccessible::Description), QStringLiteral("Seconds to Play in a Segment"));
    // Both ways, as AT-SPI's labelled-by and label-for.
    EXPECT_EQ(related(&field, QAccessible::Label), std::vector{accessible(&caption)});
    EXPECT_EQ(related(&caption, QAccessible::Labelled), std::vector{face});
    EXPECT_TRUE(related(&uncaptioned, QAccessible::Label).empty());
    EXPECT_TRUE(accessible(&uncaptioned)->text(QAccessible::Name).isEmpty());

    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 4);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 6);
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("4"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("4"));
    // A screen reader's "increase" steps the field as its up button does.
    face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(field.Value(), 5);
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(field.Value(), 3);
}

// A screen reader that hears what the label says.
class LabelAnnouncements : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScreenReaderSink([this](QAccessibleEvent& event) {
            if (event.type() == QAccessible::NameChanged && event.object() == &label)
                told.push_back(event.accessibleInterface()->text(QAccessible::Name));
        });
    }
    void TearDown() override { SetScreenReaderSink({}); }

    QWidget window;
    TLabel label{QStringLiteral("00.00"), &window};
    std::vector<QString> told;
};

TEST_F(LabelAnnouncements, EveryNewCaptionIsToldWithoutAnInterval)
{
    for (const char* caption : {" 0.00", " 0.02", " 0.02", " 0.05"})
        label.SetCaption(QString::fromLatin1(caption));
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral(" 0.00"), QStringLiteral(" 0.02"), QStringLiteral(" 0.05")}));
}

TEST_F(LabelAnnouncements, WithinAnIntervalOnlyTheFirstAndWhatIsAnnouncedAreTold)
{
    label.SetScreenReaderInterval(1h);
    for (const char* caption : {" 1.00", " 1.02", " 1.04"})
        label.SetCaption(QString::fromLatin1(caption));
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral(" 1.00")});
    label.AnnounceCaption();
    label.AnnounceCaption();
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral(" 1.00"), QStringLiteral(" 1.04")}));
}

TEST_F(LabelAnnouncements, TheLatestCaptionIsToldAtTheIntervalsEnd)
{
    label.SetScreenReaderInterval(20ms);
    label.SetCaption(QStringLiteral(" 2.00"));
    label.SetCaption(QStringLiteral(" 2.01"));
    label.SetCaption(QStringLiteral(" 2.02"));
    ASSERT_TRUE(PumpUntil([this] { return told.size() >= 2; }));
    EXPECT_EQ(told.front(), QStringLiteral(" 2.00"));
    EXPECT_EQ(told.back(), QStringLiteral(" 2.02"));
    // Told once only, though the timer has gone by.
    label.AnnounceCaption();
    EXPECT_EQ(told.back(), QStringLiteral(" 2.02"));
    EXPECT_LE(told.size(), 3u);
}

} // namespace
