#pragma once

#include "platform/forms/application.h"
#include "platform/forms/system_file_name.h"

#include <functional>

namespace hollisk::app {

// Creates the windows, runs the message loop and shuts down. A failure while
// the windows are created shows the "Application Error" box and gives exit
// code 1; a normal end gives 0; TApplication::EndNow() gives its status. A
// file to open, if not empty, opens once the windows are shown, as if it had
// been confirmed in the Load dialog.
int RunProgram(forms::TApplication& application, const std::function<void()>& createWindows,
               const forms::SystemFileName& fileToOpen = {});

// Creates the main window and the About window, in that order.
void CreateWindows(forms::TApplication& application);

} // namespace hollisk::app
