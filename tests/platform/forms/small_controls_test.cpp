// The label and the file-open dialog.
#include "platform/forms/label.h"
#include "platform/forms/open_dialog.h"
#include "tests/platform/forms/qt_print.h"

#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using hollisk::forms::TLabel;
using hollisk::forms::TOpenDialog;

TEST(Label, IsAsWideAsItsTextExactlyAsSet)
{
    QWidget window;
    // The label is declared after its parent so that it is destroyed first and leaves the window's
    // children. The other way round, the window would delete an object on the stack.
    TLabel label(QString(), &window);
    // "&" is no mnemonic marker; digits and number punctuation, as in the
    // position readout, are laid out their own way.
    for (const char* text : {"A & B", "&&", "00.00", "-1,5", "File: interview.wav"}) {
        SCOPED_TRACE(text);
        const QString caption = QString::fromLatin1(text);
        label.SetCaption(caption);
        EXPECT_EQ(label.Caption(), caption);
        // One pixel is left for rounding. It is too little to hide a lost character, such as "&&"
        // laid out as a single "&".
        EXPECT_NEAR(label.width(), QFontMetrics(label.font()).horizontalAdvance(caption), 1);
    }
}

TEST(Label, SizesItselfToItsTextKeepingItsLeftEdge)
{
    QWidget window;
    window.resize(400, 100);
    TLabel label(QStringLiteral("File:"), &window);
    label.move(30, 12);
    // The width for "File:" is the mark for both directions: the longer caption must exceed it and
    // "F" must fall below it, so the label shrinks as well as grows.
    const int shortWidth = label.width();

    label.SetCaption(QStringLiteral("File: a recording with a long name.wav"));
    EXPECT_EQ(label.pos(), QPoint(30, 12));
    EXPECT_GT(label.width(), shortWidth);
    EXPECT_EQ(label.size(), label.sizeHint());

    label.SetCaption(QStringLiteral("F"));
    EXPECT_EQ(label.pos(), QPoint(30, 12));
    EXPECT_LT(label.width(), shortWidth);
}

TEST(OpenDialog, FilterAsTheDialogTakesIt)
{
    // The input alternates descriptions and patterns, parted by "|". Each pair becomes a
    // description with its patterns in brackets, and pairs are joined by ";;".
    EXPECT_EQ(TOpenDialog::NameFilter(QStringLiteral("WAV Files|*.wav")), QStringLiteral("WAV Files (*.wav)"));
    EXPECT_EQ(TOpenDialog::NameFilter(QStringLiteral("WAV Files|*.wav|All Files|*")),
              QStringLiteral("WAV Files (*.wav);;All Files (*)"));
    // Several patterns of one kind are apart by ";" in ours, by blanks in the dialog's.
    EXPECT_EQ(TOpenDialog::NameFilter(QStringLiteral("Sound|*.wav;*.aiff")), QStringLiteral("Sound (*.wav *.aiff)"));
}

class OpenDialogTest : public ::testing::Test {
protected:
    // The executor is shared by all dialogs, and the ones set in the tests refer to local
    // variables of the test. Left in place, it would outlive them.
    void TearDown() override { TOpenDialog::SetExecutor({}); }

    QWidget owner;
    TOpenDialog dialog{&owner};
};

TEST_F(OpenDialogTest, TheAnswerIsTheExecutorsAndTheFileNameIsOfferedAgain)
{
    // Holds the file name as each executor found it on being called, before changing it.
    std::vector<QString> offered;
    TOpenDialog::SetExecutor([&](TOpenDialog& shown) {
        offered.push_back(shown.FileName);
        shown.FileName = QStringLiteral("/recordings/interview.wav");
        return true;
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, QStringLiteral("/recordings/interview.wav"));

    // Cancelled: the name chosen before stays.
    TOpenDialog::SetExecutor([&](TOpenDialog& shown) {
        offered.push_back(shown.FileName);
        return false;
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, QStringLiteral("/recordings/interview.wav"));
    // The first call offered no name, the second the one chosen in the first.
    EXPECT_EQ(offered, (std::vector<QString>{QString(), QStringLiteral("/recordings/interview.wav")}));
}

} // namespace
