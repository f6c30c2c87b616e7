/*
 * Turns the program's arguments into one CommandLineRequest, and finds the file argument's
 * original bytes again. ParseCommandLine declares the options to a QCommandLineParser, parses
 * once, and then settles the request's kind in a fixed order: help, version, draft, remote action,
 * ordinary run. The first kind that applies returns at once, so later checks can rely on the
 * earlier ones not applying. The small parse functions give nothing for a value they refuse, and
 * the caller turns that into a Fail request with a sentence for the user. Nothing is printed here;
 * the request carries the text.
 */
#include "app/command_line.h"

#include "app/desktop_identity.h"
#include "ui/playback_speed.h"
#include "ui/time_text.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <utility>

namespace hollisk::app {
namespace {

struct RemoteOption {
    RemoteAction action;
    const char* name;
    const char* description;
};

// Each row becomes an option without a value, so a new action of that sort needs only its
// enumerator and a row here to be parsed, listed in the help, and refused beside --draft or
// another action. GoTo has no row because it takes a time and is handled on its own in
// ParseCommandLine.
constexpr std::array RemoteOptions{
    RemoteOption{RemoteAction::Play, "play", "Start playing in the running program, as its Play button does."},
    RemoteOption{RemoteAction::Pause, "pause",
                 "Stop the running program at once; the next play repeats the segment that was sounding."},
    RemoteOption{RemoteAction::Toggle, "toggle", "Pause the running program while it plays, or else play."},
    RemoteOption{RemoteAction::Cancel, "cancel",
                 "Tick \"Cancel?\" in the running program: the run ends once the segment sounding has finished."},
    RemoteOption{RemoteAction::Raise, "raise", "Bring the running program's window to the front."},
    RemoteOption{RemoteAction::Slower, "slower", "Play 0.05 times slower in the running program, down to 0.5."},
    RemoteOption{RemoteAction::Faster, "faster", "Play 0.05 times faster in the running program, up to 1.5."},
    RemoteOption{RemoteAction::Timestamp, "timestamp",
                 "Print the running program's position as a timestamp, in the format its menu sets."},
    RemoteOption{RemoteAction::Next, "next", "Go one segment forward in the running program, as the right pedal does."},
    RemoteOption{RemoteAction::Previous, "previous",
                 "Go one segment back in the running program, as the left pedal does."},
};

// The speed a --speed value asks for, on the nearest step; nothing for a
// value that is not a number within the range.
std::optional<int> parseSpeed(const QString& text)
{
    bool ok = false;
    // A decimal comma, as many locales write it, reads as the point.
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    const double value = number.toDouble(&ok);
    if (!ok || !(value >= ui::PlaybackSpeed::MinPercent / 100.0 && value <= ui::PlaybackSpeed::MaxPercent / 100.0))
        return std::nullopt;
    // The range is checked before the rounding, so 1.51 is refused rather than pulled down to 1.5,
    // while 0.77 passes and lands on 0.75.
    return ui::PlaybackSpeed::NearestPercent(value);
}

// The gain a --gain value asks for, on the nearest step; nothing for a
// value that is not a number of decibels within the range.
std::optional<int> parseGain(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // As in parseSpeed, the negated test also refuses "nan". It has to come before lround, whose
    // result is unspecified for a value that no long can hold.
    if (!ok || !(value >= 0.0 && value <= audio::ListeningAids::MaxGainDb))
        return std::nullopt;
    // Rounds twice, first to a whole decibel and then to a step: 4.4 becomes 4 and then 3, while
    // 4.6 becomes 5 and then 6.
    return audio::ListeningAids::nearestGainDb(static_cast<int>(std::lround(value)));
}

// Matches whole words only, after trimming and lowering the case, so " Left " is accepted but "l"
// and an empty value are not.
std::optional<audio::ChannelChoice> parseChannel(const QString& text)
{
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("both"))
        return audio::ChannelChoice::Both;
    if (name == QLatin1String("left"))
        return audio::ChannelChoice::Left;
    if (name == QLatin1String("right"))
        return audio::ChannelChoice::Right;
    return std::nullopt;
}

// Builds the Fail request that every refusal in ParseCommandLine returns. Both texts go to one arg
// call, which fills all markers in a single pass; a "%1" inside the reason, which may quote what
// the user typed, is therefore left as it is.
CommandLineRequest failure(const QString& executable, const QString& reason)
{
    CommandLineRequest request;
    request.kind = CommandLineRequest::Kind::Fail;
    request.text = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(executable, reason);
    return request;
}

} // namespace

// The order of the checks is the order of precedence. A request is filled in step by step, but a
// refusal returns a fresh one from failure, so half-read values never reach the caller.
CommandLineRequest ParseCommandLine(const QStringList& arguments)
{
    const QString executable =
        arguments.isEmpty() ? QStringLiteral("hollisk") : QFileInfo(arguments.first()).fileName();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("%1: plays a recording as a chain of short, repeated segments, "
                                                    "for transcribing speech by ear.")
                                         .arg(QLatin1String(ProductName)));
    // Makes "-play" mean the same as "--play". By default Qt would read it as the bundled short
    // options p, l, a and y.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's name and version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption speed(
        QStringLiteral("speed"),
        QStringLiteral("Start playing at X times the normal speed, pitch kept: 0.5 to 1.5, rounded to the nearest "
                       "0.05 (0.77 plays at 0.75)."),
        QStringLiteral("X"));
    parser.addOption(speed);
    const QCommandLineOption gain(
        QStringLiteral("gain"),
        QStringLiteral("Start playing DB decibels louder, kept below full scale by a limiter: "
                       "0 to 24, rounded to the nearest 3."),
        QStringLiteral("DB"));
    parser.addOption(gain);
    const QCommandLineOption clean(
        QStringLiteral("clean"),
        QStringLiteral("Start with the speech filter on: no rumble or mains hum, less steady noise between words."));
    parser.addOption(clean);
    const QCommandLineOption channel(QStringLiteral("channel"),
                                     QStringLiteral("Start playing both channels, or the left or the right one only, "
                                                    "on both ears: both, left or right."),
                                     QStringLiteral("SIDE"));
    parser.addOption(channel);
    const QCommandLineOption goTo(QStringLiteral("goto"),
                                  QStringLiteral("Move the running program's start selector to TIME (h:mm:ss, m:ss or "
                                                 "seconds), as dragging it there would."),
                                  QStringLiteral("TIME"));
    parser.addOption(goTo);
    const QCommandLineOption pedal(
        QStringLiteral("pedal"),
        QStringLiteral("Read a foot pedal's Linux input events from PATH (an event device, "
                       "or a pipe that carries the same records): BTN_0, BTN_1 and BTN_2 are "
                       "its left, middle and right pedals. May be given more than once."),
        QStringLiteral("PATH"));
    parser.addOption(pedal);
    const QCommandLineOption draft(QStringLiteral("draft"),
                                   QStringLiteral("Draft what is said in FILE with a Whisper model, on this machine, "
                                                  "with no window: the draft on standard output, progress on "
                                                  "standard error."));
    const QCommandLineOption draftModel(QStringLiteral("model"),
                                        QStringLiteral("The model to draft with (--draft): a name on the Hugging "
                                                       "Face hub (openai/whisper-base, or tiny, base, small and their "
                                                       ".en forms) or a folder. The default is base."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption draftLanguage(
        QStringLiteral("language"),
        QStringLiteral("The language spoken (--draft), as a code such as en or de; detected when not given."),
        QStringLiteral("CODE"));
    const QCommandLineOption draftFormat(QStringLiteral("format"),
                                         QStringLiteral("How the draft is written (--draft): txt (lines "
                                                        "\"[hh:mm:ss] text\", the default), srt or vtt."),
                                         QStringLiteral("FORMAT"));
    for (const QCommandLineOption* option : {&draft, &draftModel, &draftLanguage, &draftFormat})
        parser.addOption(*option);
    std::vector<std::pair<RemoteAction, QCommandLineOption>> remotes;
    for (const RemoteOption& option : RemoteOptions) {
        remotes.emplace_back(option.action,
                             QCommandLineOption(QLatin1String(option.name), QLatin1String(option.description)));
        parser.addOption(remotes.back().second);
    }
    // Named in the help's list as on its usage line.
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The recording to open."),
                                 QStringLiteral("[FILE]"));

    // parse is used rather than process, which would print and end the program itself on an error.
    // It fails for an unknown option or a missing value, and then not even --help is answered.
    if (!parser.parse(arguments)) {
        QString reason = parser.errorText();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        return failure(executable, reason);
    }

    CommandLineRequest request;
    // Help and version come before all checks of how the options fit together, so "--help" with
    // two files still prints the help.
    if (parser.isSet(help)) {
        request.kind = CommandLineRequest::Kind::Print;
        request.text = parser.helpText();
        return request;
    }
    if (parser.isSet(version)) {
        request.kind = CommandLineRequest::Kind::Print;
        request.text = QStringLiteral("%1 %2\n").arg(QLatin1String(ProductName), QLatin1String(VersionText));
        return request;
    }

    // The FILE declared above only shapes the help text; the parser accepts any number of
    // positional arguments, so the count is checked here.
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return failure(executable, QStringLiteral("Only one recording can be opened at a time."));

    if (parser.isSet(draft)) {
        if (files.isEmpty())
            return failure(executable, QStringLiteral("--draft needs the recording to draft."));
        for (const QCommandLineOption* option : {&speed, &pedal, &goTo})
            if (parser.isSet(*option))
                return failure(executable, QStringLiteral("--draft takes no --%1.").arg(option->names().first()));
        for (const auto& [action, option] : remotes)
            if (parser.isSet(option))
                return failure(executable, QStringLiteral("--draft takes no --%1.").arg(option.names().first()));
        request.kind = CommandLineRequest::Kind::Draft;
        request.file = files.first();
        // Model and language are passed on unchecked, an empty text standing for the default. If
        // an option is given twice, value returns the last one.
        request.draftModel = parser.value(draftModel);
        request.draftLanguage = parser.value(draftLanguage);
        // Testing isSet rather than for an empty value means that "--format=" is refused instead
        // of falling back to txt. The names are compared exactly, so "SRT" is refused as well.
        request.draftFormat = parser.isSet(draftFormat) ? parser.value(draftFormat) : QStringLiteral("txt");
        if (request.draftFormat != QLatin1String("txt") && request.draftFormat != QLatin1String("srt") &&
            request.draftFormat != QLatin1String("vtt"))
            return failure(
                executable,
                QStringLiteral("The draft's format must be txt, srt or vtt, not '%1'.").arg(request.draftFormat));
        return request;
    }
    for (const QCommandLineOption* option : {&draftModel, &draftLanguage, &draftFormat})
        if (parser.isSet(*option))
            return failure(executable, QStringLiteral("--%1 goes with --draft.").arg(option->names().first()));

    for (const auto& [action, option] : remotes) {
        if (!parser.isSet(option))
            continue;
        // An action already found means a second, different one. The same option given twice
        // passes, since the loop visits it once: "--play --play" is one Play.
        if (request.remote != RemoteAction::None)
            return failure(executable, QStringLiteral("Only one action can be sent to the running program at a time."));
        request.remote = action;
    }
    if (parser.isSet(goTo)) {
        const QStringList values = parser.values(goTo);
        // --goto is an action too, so it may not join one from the loop above, nor be repeated:
        // two times would leave the target open.
        if (request.remote != RemoteAction::None || values.size() > 1)
            return failure(executable, QStringLiteral("Only one action can be sent to the running program at a time."));
        const ui::TimeReading time = ui::ReadTime(values.first());
        if (!time.ms)
            return failure(executable, QStringLiteral("--goto: %1").arg(time.refusal));
        request.remote = RemoteAction::GoTo;
        request.goToMs = *time.ms;
    }
    if (request.remote != RemoteAction::None) {
        if (!files.isEmpty())
            return failure(executable, QStringLiteral("An action for the running program takes no file."));
        if (parser.isSet(speed))
            return failure(executable, QStringLiteral("An action for the running program takes no --speed."));
        if (parser.isSet(pedal))
            return failure(executable, QStringLiteral("An action for the running program takes no --pedal."));
        for (const QCommandLineOption* aid : {&gain, &clean, &channel}) {
            if (parser.isSet(*aid))
                return failure(
                    executable,
                    QStringLiteral("An action for the running program takes no --%1.").arg(aid->names().first()));
        }
        request.kind = CommandLineRequest::Kind::Remote;
        return request;
    }

    if (parser.isSet(speed)) {
        const QStringList values = parser.values(speed);
        if (values.size() > 1)
            return failure(executable, QStringLiteral("Only one --speed can be given."));
        // An unset speedPercent means "not given" to main, so a refused value must end here and
        // not leave it unset in a Run request.
        request.speedPercent = parseSpeed(values.first());
        if (!request.speedPercent)
            return failure(executable,
                           QStringLiteral("The speed must be a number from 0.5 to 1.5, not '%1'.").arg(values.first()));
    }

    if (parser.isSet(gain)) {
        const QStringList values = parser.values(gain);
        if (values.size() > 1)
            return failure(executable, QStringLiteral("Only one --gain can be given."));
        request.gainDb = parseGain(values.first());
        if (!request.gainDb)
            return failure(
                executable,
                QStringLiteral("The gain must be a number of decibels from 0 to 24, not '%1'.").arg(values.first()));
    }
    request.speechFilter = parser.isSet(clean);
    if (parser.isSet(channel)) {
        const QStringList values = parser.values(channel);
        if (values.size() > 1)
            return failure(executable, QStringLiteral("Only one --channel can be given."));
        request.channel = parseChannel(values.first());
        if (!request.channel)
            return failure(executable,
                           QStringLiteral("The channel must be both, left or right, not '%1'.").arg(values.first()));
    }

    // Reached only with no help, version, draft or action. --pedal is the one option with a value
    // that may be repeated here, and each path is kept; with no file the name stays empty.
    request.kind = CommandLineRequest::Kind::Run;
    request.pedalPaths = parser.values(pedal);
    if (!files.isEmpty())
        request.file = files.first();
    return request;
}

// Searches argv from the end for the argument whose decoded text equals request.file and returns
// its raw bytes. A name with a byte that is not valid in the locale cannot be rebuilt from its
// text, so the comparison is made on text but the result is taken from argv. The loop stops before
// index 0, the program itself.
forms::SystemFileName FileArgument(const CommandLineRequest& request, int argc, const char* const* argv)
{
    // With no file there is nothing to look up, and this returns before an empty argument could
    // match.
    if (request.file.isEmpty())
        return {};
    // The file is the one argument that is not an option or an option's
    // value (a --speed or a --gain, which read as numbers): the last one that reads as
    // the file is it.
    for (int i = argc - 1; i > 0; --i) {
        if (QString::fromLocal8Bit(argv[i]) == request.file)
            return forms::SystemFileName(QByteArray(argv[i]));
    }
    return forms::SystemFileName::FromText(request.file);
}

} // namespace hollisk::app
