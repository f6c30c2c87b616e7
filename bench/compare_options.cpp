/*
 * Builds a CompareOptions from the command line. Defaults come in layers: the struct's own
 * initialisers, the paths known from the build and the running program, the two environment
 * variables, and last the options given, each layer overriding the one before. Values are
 * converted and stored first and the numeric limits are checked together at the end. A bad value
 * ends the process with status 2, so the caller needs no error path.
 */
#include "bench/compare_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace hollisk::bench {

namespace {

// The probes are built beside this program, and CMake names the rest.
void defaultPaths(CompareOptions& options)
{
    // Needs the QCoreApplication to exist already, so main constructs it before parsing. No option
    // overrides this folder.
    options.probeDir = QCoreApplication::applicationDirPath().toStdString();
    options.hollisk = HOLLISK_EXECUTABLE;
    options.chainScript = HOLLISK_MPV_CHAIN_SCRIPT;
}

// A variable that is set but empty still counts as set. For the two numeric options the text then
// converts to 0, which the limits at the end reject.
QString fromEnvironment(const char* name, const QString& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? QString::fromLocal8Bit(value) : fallback;
}

} // namespace

CompareOptions ParseCompareOptions(const QStringList& arguments)
{
    CompareOptions options;
    defaultPaths(options);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Compares this program with mpv and Parlatype."));
    parser.addHelpOption();
    // The variable's value becomes the option's default, so --runs on the command line wins over
    // HOLLISK_BENCH_RUNS and both go through the same conversion and check.
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs to take the median of."),
                                  QStringLiteral("N"), fromEnvironment("HOLLISK_BENCH_RUNS", QStringLiteral("3")));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Seconds of each CPU window."),
                                    QStringLiteral("SECONDS"),
                                    fromEnvironment("HOLLISK_BENCH_WINDOW", QStringLiteral("30")));
    const QCommandLineOption joinPlays(QStringLiteral("join-plays"), QStringLiteral("Plays whose joins are analysed."),
                                       QStringLiteral("N"), QString::number(options.joinPlays));
    const QCommandLineOption noDesktop(QStringLiteral("no-desktop"),
                                       QStringLiteral("Leave out the runs on Xvfb, openbox and a sound server."));
    const QCommandLineOption mpv(QStringLiteral("mpv"), QStringLiteral("The mpv to run."), QStringLiteral("PATH"),
                                 QString::fromStdString(options.mpv));
    const QCommandLineOption workDir(QStringLiteral("work-dir"), QStringLiteral("Where the recordings go."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption hollisk(QStringLiteral("hollisk"), QStringLiteral("The program's executable."),
                                     QStringLiteral("PATH"), QString::fromStdString(options.hollisk));
    const QCommandLineOption chainScript(QStringLiteral("chain-script"),
                                         QStringLiteral("mpv's script that plays the chain."), QStringLiteral("PATH"),
                                         QString::fromStdString(options.chainScript));
    const QCommandLineOption desktopOnly(QStringLiteral("desktop-only"),
                                         QStringLiteral("Only the runs on Xvfb, openbox and a sound server."));
    const QCommandLineOption soundServer(QStringLiteral("sound-server"),
                                         QStringLiteral("The desktop's sound server: pulseaudio, pipewire or both."),
                                         QStringLiteral("SERVER"), QStringLiteral("both"));
    parser.addOptions(
        {runs, window, joinPlays, noDesktop, desktopOnly, soundServer, mpv, workDir, hollisk, chainScript});
    // Prints the message and exits by itself on --help, an unknown option or a missing value, so
    // the lines below see well-formed arguments.
    parser.process(arguments);
    // toInt() gives 0 for text that is not a number, so "--runs abc" is caught by the same check
    // as "--runs 0".
    options.runs = parser.value(runs).toInt();
    options.windowSeconds = parser.value(window).toDouble();
    options.joinPlays = parser.value(joinPlays).toInt();
    options.desktop = !parser.isSet(noDesktop);
    // --no-desktop wins when both are given: desktop is false, so desktopOnly is false too and the
    // other measurements still run.
    options.desktopOnly = options.desktop && parser.isSet(desktopOnly);
    options.mpv = parser.value(mpv).toStdString();
    options.workDir = parser.value(workDir).toStdString();
    options.hollisk = parser.value(hollisk).toStdString();
    options.chainScript = parser.value(chainScript).toStdString();
    const QString server = parser.value(soundServer);
    // "both" needs no assignment because the struct starts with both servers. The comparison is
    // case-sensitive, so "PipeWire" is refused.
    if (server == QLatin1String("pulseaudio"))
        options.soundServers = {SoundServer::PulseAudio};
    else if (server == QLatin1String("pipewire"))
        options.soundServers = {SoundServer::PipeWire};
    else if (server != QLatin1String("both")) {
        std::fprintf(stderr, "--sound-server is pulseaudio, pipewire or both\n");
        std::exit(2);
    }
    // A join lies between two plays, so one play would leave nothing to analyse.
    if (options.runs < 1 || options.windowSeconds <= 0 || options.joinPlays < 2) {
        std::fprintf(stderr, "--runs must be at least 1, --window above 0 and --join-plays at least 2\n");
        std::exit(2);
    }
    return options;
}

} // namespace hollisk::bench
