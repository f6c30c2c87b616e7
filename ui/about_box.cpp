#include "ui/about_box.h"

#include "platform/forms/handler_boundary.h"
#include "ui/about_box_picture.xpm"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace hollisk::ui {

TAboutBox* AboutBox = nullptr;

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
    ProductName = new TLabel(QString(), Panel1);
    ProductName->setFont(DesignFont(QStringLiteral("Times New Roman"), 17, /*bold=*/true));
    ProductName->move(Scaled(88), Scaled(16));
    ProductName->SetCaption(QStringLiteral("Hollisk Transcription Tool"));
    Version = new TLabel(QStringLiteral("Version 1.00"), Panel1);
    Version->move(Scaled(88), Scaled(40));
    Copyright = new TLabel(QStringLiteral("\u00A9 2026 the Hollisk Transcription Tool authors"), Panel1);
    Copyright->move(Scaled(8), Scaled(80));
    Comments = new TLabel(QString(), Panel1);
    Comments->move(Scaled(8), Scaled(104));
    Comments->resize(Scaled(100), Comments->height());
    Comments->SetWordWrap(true);
    // Two lines within the label's width, as laid out.
    Comments->SetCaption(QStringLiteral("Feedback: the project issue tracker"));

    OKButton = new TButton(QStringLiteral("OK"), this);
    Place(OKButton, 111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, Guarded([this] { OKButtonClick(OKButton); }));
    OKButton->setFocus();
}

void TAboutBox::Show()
{
    if (!isVisible() && !placed_) {
        // Centred once, on the monitor of the window that is active now.
        QWidget* active = QApplication::activeWindow();
        QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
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
