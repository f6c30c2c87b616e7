#include "app/program.h"

#include "app/mpris/mpris_service.h"

#include "ui/about_box.h"
#include "ui/main_window.h"

namespace hollisk::app {

void CreateWindows(forms::TApplication& application)
{
    ui::Form1 = new ui::TForm1;
    application.AddForm(ui::Form1);
    ui::AboutBox = new ui::TAboutBox;
    application.AddForm(ui::AboutBox);
    // Media keys and the remote command line reach the main window; with no
    // session bus the program runs without them.
    mpris::StartMprisService(*ui::Form1);
}

namespace {
// The windows go last created first; the main window's player closes the
// open recording.
void destroyWindows(forms::TApplication& application)
{
    application.Shutdown();
    ui::Form1 = nullptr;
    ui::AboutBox = nullptr;
}
} // namespace

int RunProgram(forms::TApplication& application, const std::function<void()>& createWindows)
{
    try {
        createWindows();
    } catch (...) {
        application.ShowStartupFailure(std::current_exception());
        destroyWindows(application);
        return 1;
    }
    application.Run();
    destroyWindows(application);
    return 0;
}

} // namespace hollisk::app
