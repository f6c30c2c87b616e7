#include "app/program.h"

#include "app/mpris/mpris_service.h"

#include "platform/forms/handler_boundary.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QMetaObject>

namespace hollisk::app {

void CreateWindows(forms::TApplication& application)
{
    ui::Form1 = new ui::TForm1;
    application.AddForm(ui::Form1);
    ui::AboutBox = new ui::TAboutBox;
    application.AddForm(ui::AboutBox);
    // Media keys and the remote command line reach the main window; with no
    // session bus the program runs without them.
    mpris::StartMprisService(*ui::Form1, *ui::Form1->Speed, *ui::Form1->Timestamps);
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

int RunProgram(forms::TApplication& application, const std::function<void()>& createWindows,
               const forms::SystemFileName& fileToOpen)
{
    try {
        createWindows();
    } catch (...) {
        application.ShowStartupFailure(std::current_exception());
        destroyWindows(application);
        return application.EndStatus().value_or(1);
    }
    if (!fileToOpen.IsEmpty()) {
        // Taken by the message loop's first pass, once Run() has shown the
        // main window; a failure goes to the error report and the program
        // goes on without a recording.
        QMetaObject::invokeMethod(&application, forms::Guarded([fileToOpen] {
            if (ui::Form1 != nullptr)
                ui::Form1->OpenFile(fileToOpen);
        }),
                                  Qt::QueuedConnection);
    }
    application.Run();
    destroyWindows(application);
    return application.EndStatus().value_or(0);
}

} // namespace hollisk::app
