#pragma once

#include "platform/forms/system_file_name.h"

#include <QString>

class QMimeData;

namespace hollisk::ui {

// The Load dialog's file types: WAV first, so selected; then every recording
// the player opens at once; then one type for each kind; then all files.
QString LoadDialogFilter();

// The one local file a drag carries, or an empty name where it carries
// several, none, a folder, a file on another machine or anything else.
forms::SystemFileName DraggedRecording(const QMimeData* data);

} // namespace hollisk::ui
