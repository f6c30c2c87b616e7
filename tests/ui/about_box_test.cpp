#include "tests/ui/window_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

using namespace hollisk;
using hollisk::testing::PumpUntil;
using hollisk::testing::WindowTest;

class AboutBoxTest : public WindowTest {
protected:
    ui::TAboutBox* box() const { return ui::AboutBox; }
    void PressAbout() { QTest::mouseClick(form->Button4, Qt::LeftButton); }
};

TEST_F(AboutBoxTest, LaysOutTheNameVersionAndPicture)
{
    PressAbout();
    EXPECT_EQ(box()->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box()->size(), QSize(box()->Scaled(298), box()->Scaled(213)));
    EXPECT_EQ(box()->ProductName->Caption(), QStringLiteral("Hollisk Transcription Tool"));
    EXPECT_TRUE(box()->ProductName->font().bold());
    EXPECT_LE(box()->ProductName->font().pixelSize(), box()->Scaled(17));
    EXPECT_EQ(box()->Version->Caption(), QStringLiteral("Version 1.00"));
    EXPECT_EQ(box()->OKButton->text(), QStringLiteral("OK"));
    const QPixmap picture = box()->ProgramIcon->pixmap();
    EXPECT_EQ(picture.size(), QSize(60, 60));
    EXPECT_EQ(box()->ProgramIcon->size(), QSize(box()->Scaled(65), box()->Scaled(57)));
    EXPECT_TRUE(box()->ProgramIcon->hasScaledContents());
    // The feedback line wraps within its width onto more than one line.
    EXPECT_EQ(box()->Comments->width(), box()->Scaled(100));
    EXPECT_GT(box()->Comments->height(), box()->Scaled(13));
    EXPECT_EQ(box()->focusWidget(), box()->OKButton);
}

TEST_F(AboutBoxTest, ShowsOneWindowCentredFirstThenWhereItWasLeft)
{
    PressAbout();
    ASSERT_TRUE(box()->isVisible());
    const QRect screen = form->screen()->availableGeometry();
    // The whole window is centred, frame and title bar included.
    EXPECT_LE((box()->frameGeometry().center() - screen.center()).manhattanLength(), 1);
    const QPoint moved = box()->pos() + QPoint(40, 30);
    box()->move(moved);
    // A second press while it is open: the same window, where it is.
    PressAbout();
    EXPECT_EQ(box()->pos(), moved);
    QTest::mouseClick(box()->OKButton, Qt::LeftButton);
    EXPECT_FALSE(box()->isVisible());
    PressAbout();
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(box()->pos(), moved);
    int aboutWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        aboutWindows += qobject_cast<ui::TAboutBox*>(w) != nullptr;
    EXPECT_EQ(aboutWindows, 1);
}

TEST_F(AboutBoxTest, OkEnterSpaceAndCloseHideItWhileEscapeAndCtrlEnterDoNot)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        bool hides;
    };
    const Case cases[] = {
        {"OK clicked", [this] { QTest::mouseClick(box()->OKButton, Qt::LeftButton); }, true},
        {"Enter", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Return); }, true},
        {"Enter with the focus elsewhere", [this] { QTest::keyClick(box(), Qt::Key_Enter); }, true},
        {"Space on OK", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Space); }, true},
        {"close request", [this] { box()->close(); }, true},
        {"Escape", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Escape); }, false},
        {"Ctrl+Enter", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Return, Qt::ControlModifier); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PressAbout();
        ASSERT_TRUE(box()->isVisible());
        c.act();
        EXPECT_EQ(box()->isVisible(), !c.hides);
        // Only the main window's close ends the program.
        EXPECT_FALSE(forms::Application->Terminated());
        box()->hide();
    }
}

TEST_F(AboutBoxTest, TheProductNameFitsItsRoomInTheLargestFontThatFits)
{
    // Run at scale 1 and again at scale 2 (a font scale of 192 dpi).
    if (qEnvironmentVariableIsSet("QT_FONT_DPI")) {
        ASSERT_DOUBLE_EQ(box()->ScaleFactor(), qEnvironmentVariableIntValue("QT_FONT_DPI") / 96.0);
    }
    PressAbout();
    const QRect name = box()->ProductName->geometry();
    const QRect inside = box()->Panel1->rect().adjusted(2, 2, -2, -2);
    EXPECT_TRUE(inside.contains(name)) << name.right() << " past " << inside.right();
    EXPECT_LE(name.right(), box()->Scaled(88 + 183) - 1);
    EXPECT_EQ(name.left(), box()->Scaled(88));
    // No pixel of font was given up that the room had space for.
    const int pixels = box()->ProductName->font().pixelSize();
    if (pixels < box()->Scaled(17)) {
        forms::TLabel larger(box()->ProductName->Caption());
        QFont font = box()->ProductName->font();
        font.setPixelSize(pixels + 1);
        larger.setFont(font);
        EXPECT_GT(larger.sizeHint().width(), box()->Scaled(183));
    }
}

TEST_F(AboutBoxTest, CentresTheFrameOnceTheWindowManagerReportsIt)
{
    // No active window, so no frame to go by: centred as if frameless, then
    // again once the frame is known.
    form->hide();
    ASSERT_TRUE(PumpUntil([] { return QApplication::activeWindow() == nullptr; }));
    box()->Show();
    ASSERT_TRUE(PumpUntil([this] { return !box()->windowHandle()->frameMargins().isNull(); }));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((box()->frameGeometry().center() - screen.center()).manhattanLength(), 1);
}

TEST(AboutBoxPlacement, TheWholeWindowIsCentred)
{
    struct Case {
        QRect area;
        QSize client;
        QMargins frame;
    };
    const Case cases[] = {
        // A title bar of 20 pixels and borders of 1, on a 1024 x 768 screen.
        {QRect(0, 0, 1024, 768), QSize(298, 213), QMargins(1, 20, 1, 1)},
        {QRect(0, 0, 1024, 768), QSize(298, 213), QMargins()},
        // A second monitor to the right, with a panel at its top.
        {QRect(1920, 32, 1280, 992), QSize(596, 426), QMargins(4, 30, 4, 4)},
    };
    for (const Case& c : cases) {
        const QPoint frameAt = ui::TAboutBox::CentredFramePosition(c.area, c.client, c.frame);
        const QRect outer(frameAt, c.client.grownBy(c.frame));
        EXPECT_EQ(outer.center(), c.area.center()) << c.frame.top();
    }
}
