// The program's own start (the same steps as app/main.cpp, through
// RunProgram and CreateWindows) with one observer added: at the main
// window's first paint it ends the process at once, with no shut-down, so
// that the process's whole life, which hyperfine times, is its start to the
// main window shown. Any other end is a failure (exit code 1).

#include "app/main_icon.xpm"
#include "app/program.h"

#include <QEvent>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace {

// Sees every event of the application; the first paint of the main window
// (of it or of any control in it) is the moment it is on screen.
class FirstPaintOfMainWindow : public QObject {
public:
    explicit FirstPaintOfMainWindow(hollisk::forms::TApplication& application) : application_(application) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == application_.MainForm())
            std::_Exit(0);
        return false;
    }

private:
    hollisk::forms::TApplication& application_;
};

} // namespace

int main(int argc, char** argv)
{
    hollisk::forms::TApplication application(argc, argv);
    application.SetIcon(QIcon(QPixmap(main_icon_xpm)));
    FirstPaintOfMainWindow observer(application);
    application.installEventFilter(&observer);
    hollisk::app::RunProgram(application, [&application] { hollisk::app::CreateWindows(application); });
    return 1;
}
