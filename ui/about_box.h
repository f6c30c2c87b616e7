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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool placed_ = false;
};

extern TAboutBox* AboutBox;

} // namespace hollisk::ui
