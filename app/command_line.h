#pragma once

#include "platform/audio/aids/listening_aids.h"
#include "platform/forms/system_file_name.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace hollisk::app {

// An action sent to the program that is already running, instead of
// starting a new one.
enum class RemoteAction { None, Play, Pause, Toggle, Cancel, Raise, Slower, Faster, GoTo, Timestamp, Next, Previous };

// What the command line asks for. It is read before anything touches the
// window system, so that --help, --version, a mistake and a remote action
// all end without opening a window or needing a display.
struct CommandLineRequest {
    enum class Kind {
        Run, // start the program, opening `file` if it is not empty
        Remote, // send `remote` to the running program
        Print, // print `text` to standard output and exit with 0
        Fail, // print `text` to standard error and exit with 2
        Draft, // draft `file` with no window, the draft on standard output
    };
    Kind kind = Kind::Run;
    QString file;
    RemoteAction remote = RemoteAction::None;
    QString text;
    // The speed to start at, in hundredths, on a step (Run only).
    std::optional<int> speedPercent;
    // The listening aids to start with, each only where given (Run only):
    // a gain in dB on a step, the speech filter, one side.
    std::optional<int> gainDb;
    bool speechFilter = false;
    std::optional<audio::ChannelChoice> channel;
    // Where --goto moves the start selector (RemoteAction::GoTo only).
    std::int64_t goToMs = 0;
    // Further foot pedals to read Linux input events from (Run only).
    QStringList pedalPaths;
    // The model, language and format of a draft (Draft only; empty: the
    // default model, the language detected, text).
    QString draftModel;
    QString draftLanguage;
    QString draftFormat;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
CommandLineRequest ParseCommandLine(const QStringList& arguments);

// The request's file as the system's bytes: the argument it was read from,
// as given. The arguments as text have lost the bytes that are not text.
forms::SystemFileName FileArgument(const CommandLineRequest& request, int argc, const char* const* argv);

// The exit code of a command line that asks for something impossible.
inline constexpr int UsageErrorExitCode = 2;

} // namespace hollisk::app
