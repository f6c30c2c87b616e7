#pragma once

#include "app/command_line.h"

#include <QString>

#include <cstdint>

namespace hollisk::app {

// Sends `action` to the program that runs in this desktop session, over the
// session bus, and returns the exit code: 0 once the program has taken it
// (for --timestamp, once its answer is on standard output); 1 when no
// program runs, there is no session bus or the program refuses, after saying
// so on standard error. `goToMs` is the time of RemoteAction::GoTo. Needs a
// QCoreApplication, no display.
int SendRemoteAction(RemoteAction action, const QString& executable, std::int64_t goToMs = 0);

} // namespace hollisk::app
