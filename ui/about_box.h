#pragma once

#include "platform/forms/button.h"
#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/panel.h"

#include <QLabel>

namespace hollisk::ui {

using namespace hollisk::forms;

// The About window: names the tool and its version. Modeless; OK or a close
// request hides it, and showing it again brings back the same window.
class TAboutBox : public TForm {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    TPanel* Panel1;
    QLabel* ProgramIcon;
    TLabel* ProductName;
    TLabel* Version;
    TLabel* Copyright;
    TLabel* Comments;
    TButton* OKButton;

    // Shows the window: centred on the active window's monitor the first
    // time, where it was left after that; brought to the top and activated.
    void Show();
    void OKButtonClick(QObject* Sender);

    // Where a window's frame goes so that the whole window, frame and title
    // bar included, is centred in the area.
    static QPoint CentredFramePosition(const QRect& area, const QSize& clientSize, const QMargins& frame);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void fitProductName();
    QMargins knownFrame() const;
    void centreOnceFramed();

    bool placed_ = false;
    // Centred before the window manager reported the frame: the area it was
    // centred in and the frame it assumed, until the real frame is known.
    bool awaitingFrame_ = false;
    QRect centringArea_;
    QMargins assumedFrame_;
};

extern TAboutBox* AboutBox;

} // namespace hollisk::ui
