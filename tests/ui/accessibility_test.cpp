// What a screen reader hears of the two windows: a name and a description
// for every control, the fields by their labels, and the position as it runs.
#include "platform/forms/accessibility.h"
#include "tests/ui/window_fixture.h"
#include "ui/playback_arithmetic.h"

#include <QAccessible>
#include <QLocale>

#include <algorithm>

using namespace hollisk;
using hollisk::testing::WindowTest;

namespace {

QString accessibleText(QWidget* control, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(text) : QStringLiteral("(none)");
}

} // namespace

using ScreenReader = WindowTest;

TEST_F(ScreenReader, EveryControlHasANameAndADescription)
{
    ui::TAboutBox* about = ui::AboutBox;
    struct Control {
        QWidget* control;
        QAccessible::Role role;
        const char* name;
        const char* description;
    };
    const Control controls[] = {
        {form->Button1, QAccessible::Button, "Load", "Load a WAV File for Transcription"},
        {form->Button2, QAccessible::Button, "Play", "Play WAV File with Current Settings"},
        {form->CheckBox1, QAccessible::CheckBox, "Cancel?", "Cancel Playing of WAV File"},
        {form->SpinEdit1, QAccessible::SpinBox, "Loop Length", "Seconds to Play in a Segment"},
        {form->SpinEdit2, QAccessible::SpinBox, "Loop Iterations", "How Many Times to Play a Segment"},
        {form->SpinEdit3, QAccessible::SpinBox, "Increment", "How Many Seconds to Advance for Next Segment"},
        {form->Button4, QAccessible::Button, "About", "Show the program's name and version"},
        {form->Label1, QAccessible::StaticText, "Loop Length", "Seconds to Play in a Segment"},
        {form->Label2, QAccessible::StaticText, "Loop Iterations", "How Many Times to Play a Segment"},
        {form->Label3, QAccessible::StaticText, "Increment", "How Many Seconds to Advance for Next Segment"},
        {form->Label4, QAccessible::StaticText, "File:", "Currently Selected File"},
        {form->Label5, QAccessible::StaticText, "00.00", "Position in Seconds"},
        {form->ScrollBar1, QAccessible::ScrollBar, "Media Position Indicator", "Media Position Indicator"},
        {form->ScrollBar2, QAccessible::ScrollBar, "User Start Position Selector, 0 seconds",
         "User Start Position Selector"},
        {about->ProgramIcon, QAccessible::Graphic, "Program picture", "A picture of the program"},
        {about->ProductName, QAccessible::StaticText, "Hollisk Transcription Tool", "The program's name"},
        {about->Version, QAccessible::StaticText, "Version 1.00", "The program's version"},
        {about->Copyright, QAccessible::StaticText, "\u00A9 2026 the Hollisk Transcription Tool authors", "Copyright"},
        {about->Comments, QAccessible::StaticText, "Feedback: the project issue tracker", "Where to send feedback"},
        {about->OKButton, QAccessible::Button, "OK", "Close the About window"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromUtf8(c.description));
    }
    // And no shown control is left out of the table.
    for (QWidget* window : {static_cast<QWidget*>(form), static_cast<QWidget*>(about)}) {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            const bool control = qobject_cast<forms::TLabel*>(child) || qobject_cast<QLabel*>(child) ||
                qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSpinBox*>(child) ||
                qobject_cast<forms::TScrollBar*>(child);
            if (!control || child->isHidden())
                continue;
            const bool listed = std::any_of(std::begin(controls), std::end(controls),
                                            [child](const Control& c) { return c.control == child; });
            EXPECT_TRUE(listed) << child->metaObject()->className();
        }
    }
    // The label and the file name follow what they show.
    audio->AddRecording("/r/Gespräch 1.wav", 4000);
    Load("/r/Gespräch 1.wav");
    EXPECT_EQ(accessibleText(form->Label4, QAccessible::Name), QStringLiteral("Gespräch 1.wav"));
}

TEST_F(ScreenReader, TheFieldsAreLabelledByTheirCaptions)
{
    const std::pair<forms::TLabel*, forms::TSpinEdit*> pairs[] = {
        {form->Label1, form->SpinEdit1}, {form->Label2, form->SpinEdit2}, {form->Label3, form->SpinEdit3}};
    for (const auto& [label, field] : pairs) {
        SCOPED_TRACE(label->Caption().toStdString());
        QAccessibleInterface* labelFace = QAccessible::queryAccessibleInterface(label);
        QAccessibleInterface* fieldFace = QAccessible::queryAccessibleInterface(field);
        const auto labelledBy = fieldFace->relations(QAccessible::Label);
        ASSERT_EQ(labelledBy.size(), 1);
        EXPECT_EQ(labelledBy.front().first, labelFace);
        const auto labels = labelFace->relations(QAccessible::Labelled);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first, fieldFace);
    }
}

TEST_F(ScreenReader, HearsThePositionAtEachPlaysStartAndWhereTheRunEnds)
{
    std::vector<QString> told;
    forms::SetScreenReaderSink([&](QAccessibleEvent& event) {
        if (event.type() == QAccessible::NameChanged && event.object() == form->Label5)
            told.push_back(event.accessibleInterface()->text(QAccessible::Name));
    });
    LoadRecording("/r/ten.wav", 10000);
    Play();
    forms::SetScreenReaderSink({});

    // Each play's start is told, in order, among whatever else was told.
    const QChar separator = QLocale::system().decimalPoint().front();
    std::vector<QString> starts;
    for (const auto& play : audio->log.plays)
        starts.push_back(ui::PositionText(static_cast<std::int32_t>(play.fromMs), separator));
    ASSERT_EQ(starts.size(), 12u);
    // A play that starts where the one before it did shows no new text.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    ASSERT_EQ(starts.size(), 4u);
    auto next = told.begin();
    for (const QString& start : starts) {
        next = std::find(next, told.end(), start);
        ASSERT_NE(next, told.end()) << "not told: " << start.toStdString();
        ++next;
    }
    // Then where the run ended.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), form->Label5->Caption());
    EXPECT_EQ(told.back(), ui::PositionText(10000, separator));
}
