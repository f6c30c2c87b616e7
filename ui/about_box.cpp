#include "ui/about_box.h"

#include "hollisk_version.h"
#include "platform/forms/handler_boundary.h"
#include "ui/about_box_picture.xpm"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace hollisk::ui {

TAboutBox* AboutBox = nullptr;

namespace {
// The product name's place and the room the layout gives it: its designed
// width, so that it ends as far inside the panel's right edge as the picture
// starts inside its left one.
constexpr int ProductNameLeft = 88;
constexpr int ProductNameRoom = 183;
constexpr int ProductNamePixelHeight = 17;
} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : TForm(parent,
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("About"));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    setFixedSize(Scaled(298), Scaled(213));

    Panel1 = new TPanel(this);
    Place(Panel1, 8, 8, 281, 161);
    ProgramIcon = new QLabel(Panel1);
    Place(ProgramIcon, 8, 8, 65, 57);
    ProgramIcon->setPixmap(QPixmap(about_box_picture_xpm));
    // Stretched to the whole area: widened and flattened.
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setAccessibleName(QStringLiteral("Program picture"));
    ProductName = new TLabel(QString(), Panel1);
    ProductName->move(Scaled(ProductNameLeft), Scaled(16));
    ProductName->SetCaption(QStringLiteral("Hollisk Transcription Tool"));
    fitProductName();
    Version = new TLabel(QLatin1String(VersionText), Panel1);
    Version->move(Scaled(88), Scaled(40));
    Copyright = new TLabel(QStringLiteral("\u00A9 2026 the Hollisk Transcription Tool authors"), Panel1);
    Copyright->move(Scaled(8), Scaled(80));
    Comments = new TLabel(QString(), Panel1);
    Comments->move(Scaled(8), Scaled(104));
    Comments->resize(Scaled(100), Comments->height());
    Comments->SetWordWrap(true);
    // Two lines within the label's width, as laid out.
    Comments->SetCaption(QStringLiteral("Feedback: the project issue tracker"));

    // What each text is, for a screen reader; the texts themselves name them.
    ProgramIcon->setAccessibleDescription(QStringLiteral("A picture of the program"));
    ProductName->setAccessibleDescription(QStringLiteral("The program's name"));
    Version->setAccessibleDescription(QStringLiteral("The program's version"));
    Copyright->setAccessibleDescription(QStringLiteral("Copyright"));
    Comments->setAccessibleDescription(QStringLiteral("Where to send feedback"));

    OKButton = new TButton(QStringLiteral("OK"), this);
    Place(OKButton, 111, 180, 75, 25);
    OKButton->setDefault(true);
    OKButton->setAccessibleDescription(QStringLiteral("Close the About window"));
    connect(OKButton, &QPushButton::clicked, this, Guarded([this] { OKButtonClick(OKButton); }));
    OKButton->setFocus();
}

void TAboutBox::fitProductName()
{
    // The name is longer than the one the layout was made for: its font
    // shrinks in whole pixels until the name fits its room.
    const int room = Scaled(ProductNameRoom);
    for (int pixels = Scaled(ProductNamePixelHeight);; --pixels) {
        QFont font = DesignFont(QStringLiteral("Times New Roman"), ProductNamePixelHeight, /*bold=*/true);
        font.setPixelSize(pixels);
        ProductName->setFont(font);
        if (ProductName->sizeHint().width() <= room || pixels <= 1)
            break;
    }
    ProductName->adjustSize();
}

QPoint TAboutBox::CentredFramePosition(const QRect& area, const QSize& clientSize, const QMargins& frame)
{
    const QSize outer = clientSize.grownBy(frame);
    return QPoint(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

QMargins TAboutBox::knownFrame() const
{
    const QWindow* window = windowHandle();
    return window && isVisible() ? window->frameMargins() : QMargins();
}

void TAboutBox::centreOnceFramed()
{
    // A window's position is that of its frame, so once the window manager
    // reports the real frame the whole window is centred again, once.
    if (!awaitingFrame_)
        return;
    const QMargins frame = knownFrame();
    if (frame.isNull())
        return;
    awaitingFrame_ = false;
    if (frame != assumedFrame_)
        move(CentredFramePosition(centringArea_, size(), frame));
}

void TAboutBox::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    centreOnceFramed();
}

void TAboutBox::moveEvent(QMoveEvent* event)
{
    TForm::moveEvent(event);
    centreOnceFramed();
}

void TAboutBox::Show()
{
    if (!isVisible() && !placed_) {
        // Centred once, on the monitor of the window that is active now. The
        // frame is not known before the first showing: the active window's
        // stands in for it until the window manager reports this one's.
        QWidget* active = QApplication::activeWindow();
        QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            centringArea_ = screen->availableGeometry();
            const QWindow* activeWindow = active ? active->windowHandle() : nullptr;
            assumedFrame_ = activeWindow ? activeWindow->frameMargins() : QMargins();
            awaitingFrame_ = true;
            move(CentredFramePosition(centringArea_, size(), assumedFrame_));
        }
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    if (!OKButton->hasFocus())
        OKButton->setFocus();
}

void TAboutBox::OKButtonClick(QObject*) { hide(); }

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // The default button: Enter without Shift, Ctrl or Alt presses OK
    // wherever the focus is. Escape does nothing: there is no cancel button.
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        OKButton->click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TForm::keyPressEvent(event);
}

} // namespace hollisk::ui
