#pragma once

#include "app/command_line.h"
#include "platform/forms/system_file_name.h"

namespace hollisk::app {

// Drafts the request's recording with no window: fetches the model when the
// hub's cache lacks it, writes the draft to standard output in the format
// asked for, and the progress to standard error (a bar on a terminal). A
// draft already made of the same recording with the same model is written
// at once from the cache. Returns the exit code: 0 when drafted, 1 when the
// model or the recording cannot be had (said in one sentence).
int RunDraftCommand(const CommandLineRequest& request, const forms::SystemFileName& file);

} // namespace hollisk::app
