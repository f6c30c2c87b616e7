// The program's own start (the same steps as app/main.cpp, through
// RunProgram and CreateWindows) with one observer added: at the main
// window's first paint it notes the time and asks the program to end. It
// prints shown_ns=<CLOCK_MONOTONIC nanoseconds>, which the caller compares
// with the moment it started this process.

#include "app/main_icon.xpm"
#include "app/program.h"
#include "bench/process_stats.h"

#include <QEvent>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <cstdio>

namespace {

// Sees every event of the application; the first paint of the main window
// (of it or of any control in it) is the moment it is on screen.
class FirstPaintOfMainWindow : public QObject {
public:
    explicit FirstPaintOfMainWindow(hollisk::forms::TApplication& application) : application_(application) { }

    std::int64_t shownNs() const { return shownNs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (shownNs_ == 0 && event->type() == QEvent::Paint && inMainWindow(watched)) {
            shownNs_ = hollisk::bench::MonotonicNs();
            application_.Terminate();
        }
        return false;
    }

private:
    bool inMainWindow(QObject* watched) const
    {
        return watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == application_.MainForm();
    }

    hollisk::forms::TApplication& application_;
    std::int64_t shownNs_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    hollisk::forms::TApplication application(argc, argv);
    application.SetIcon(QIcon(QPixmap(main_icon_xpm)));
    FirstPaintOfMainWindow observer(application);
    application.installEventFilter(&observer);
    const int code =
        hollisk::app::RunProgram(application, [&application] { hollisk::app::CreateWindows(application); });
    application.removeEventFilter(&observer);
    if (observer.shownNs() != 0)
        std::printf("shown_ns=%lld\n", static_cast<long long>(observer.shownNs()));
    return code;
}
