/*
 * Starts, runs and ends other programs for the benchmarks on top of QProcess. Start() is the
 * common entry: RunToEnd() adds a time limit and an exit check, Child ties the program's life to a
 * scope, and the hyperfine helper goes through RunToEnd() and reads the median from an exported
 * JSON file. Failures surface as std::runtime_error, and both RunToEnd() on a timeout and Child
 * rely on End() to stop the program.
 */
#include "bench/processes.h"

#include "bench/process_stats.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hollisk::bench {

namespace {

// At most the last 600 bytes, to keep exception messages short. A path that cannot be opened, such
// as the empty one, gives an empty text.
std::string tailOf(const std::string& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

} // namespace

QProcessEnvironment EnvironmentWith(const std::vector<std::pair<QString, QString>>& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    return environment;
}

void Start(QProcess& process, const std::string& program, const QStringList& arguments,
           const QProcessEnvironment& environment, const std::string& logPath)
{
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (logPath.empty())
        process.setStandardErrorFile(QProcess::nullDevice());
    else
        process.setStandardErrorFile(QString::fromStdString(logPath), QIODevice::Append);
    process.start(QString::fromStdString(program), arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program + ": " + process.errorString().toStdString());
}

std::string RunToEnd(const std::string& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     const std::string& logPath, std::chrono::milliseconds timeout)
{
    QProcess process;
    Start(process, program, arguments, environment, logPath);
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        End(process);
        throw std::runtime_error(program + ": timed out after " + std::to_string(timeout.count()) + " ms");
    }
    // Both checks are needed: after a crash the exit code is not meaningful, so the exit status
    // has to be looked at as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program + " ended with code " + std::to_string(process.exitCode()) + ": " +
                                 tailOf(logPath));
    return process.readAllStandardOutput().toStdString();
}

double HyperfineMedianMs(const QString& command, int runs, const QProcessEnvironment& environment,
                         const std::string& workDir, bool shell)
{
    const std::string json = workDir + "/hyperfine.json";
    QStringList arguments = {QStringLiteral("--runs"),        QString::number(runs),
                             QStringLiteral("--warmup"),      QStringLiteral("1"),
                             QStringLiteral("--style"),       QStringLiteral("none"),
                             QStringLiteral("--export-json"), QString::fromStdString(json)};
    if (!shell)
        arguments << QStringLiteral("-N");
    arguments << command;
    RunToEnd("hyperfine", arguments, environment, workDir + "/hyperfine.log", std::chrono::minutes(2));
    QFile file(QString::fromStdString(json));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("hyperfine wrote no results");
    // A missing key or malformed JSON gives an undefined value here rather than an exception, and
    // the isDouble() check below catches it.
    const QJsonValue median =
        QJsonDocument::fromJson(file.readAll())[QStringLiteral("results")][0][QStringLiteral("median")];
    // Removed before the check that may throw, so these results cannot be mistaken for a later
    // run's.
    file.remove();
    if (!median.isDouble())
        throw std::runtime_error("hyperfine's results hold no median");
    // hyperfine exports seconds: 0.0123 becomes 12.3 ms.
    return median.toDouble() * 1000.0;
}

void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Waiting also collects the exit status; a program that ignores SIGTERM costs up to 3 s here
    // before it is killed.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

Child::Child(const std::string& program, const QStringList& arguments, const QProcessEnvironment& environment,
             const std::string& logPath)
{
    // Stamped before Start(), which returns only once the program is running, so times measured
    // from it include the launch. If Start() throws, no Child exists and its destructor does not
    // run.
    startedNs_ = MonotonicNs();
    Start(process_, program, arguments, environment, logPath);
}

} // namespace hollisk::bench
