/*
 * Plays a recording through a player inside a desktop session and measures it from outside, either
 * as CPU time over a window or as the sound arriving at the null sink's monitor. The CPU functions
 * find the moment a play counts from and pass it to measureWindow, which reads thread times at
 * both ends. The capture functions start the recorder before the player, keep it pumped to a set
 * moment and then copy out what came. Moments are nanoseconds on the MonotonicNs clock, so those
 * told by the probe and those taken here can be compared. Failures are thrown as
 * std::runtime_error.
 */
#include "bench/desktop_measures.h"

#include "bench/processes.h"

#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace hollisk::bench {

namespace {

// Takes an absolute moment, so time spent before the call does not lengthen the wait. A moment
// already past returns at once.
void sleepUntil(std::int64_t ns)
{
    const std::int64_t left = ns - MonotonicNs();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

double total(const std::map<pid_t, ThreadTime>& threads)
{
    double seconds = 0;
    for (const auto& [tid, thread] : threads)
        seconds += thread.seconds;
    return seconds;
}

// The threads of several processes in one map: thread ids are unique
// across processes.
std::map<pid_t, ThreadTime> threadsOf(const std::vector<pid_t>& pids)
{
    std::map<pid_t, ThreadTime> threads;
    // merge leaves out a thread id already in the map, so a process listed twice is not counted
    // twice.
    for (const pid_t pid : pids)
        threads.merge(ThreadCpuSeconds(pid));
    return threads;
}

// Skips the first word, the program itself, which Child takes separately.
QStringList asArguments(const std::vector<std::string>& words)
{
    QStringList list;
    for (std::size_t i = 1; i < words.size(); ++i)
        list << QString::fromStdString(words[i]);
    return list;
}

// Waits for a line "key=value" on a child's standard output and returns the value.
std::optional<std::string> waitForValue(Child& child, const std::string& key, int timeoutMs)
{
    // Lines with other keys are read and dropped, so keys must be asked for in the order the child
    // prints them.
    QProcess& process = child.process();
    // Widened before multiplying: 30000 ms is 30000000000 ns, more than an int holds.
    const std::int64_t deadline = MonotonicNs() + std::int64_t{timeoutMs} * 1000000;
    while (MonotonicNs() < deadline) {
        while (process.canReadLine()) {
            const std::string line = QString::fromUtf8(process.readLine()).trimmed().toStdString();
            // rfind from position 0 matches at the start of the line only: for the key
            // "speed_percent", the line "speed_percent=75" gives "75".
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        }
        // Looked at after the buffered lines, so a value already received from a child that has
        // since ended is still returned.
        if (!child.running())
            return std::nullopt;
        // Waits in slices of at most 50 ms, so an ended child is noticed soon. A timeout of 1 ms
        // stays 1 ms, which OursOnMonitor needs to get back to its recorder.
        process.waitForReadyRead(std::min(timeoutMs, 50));
    }
    return std::nullopt;
}

// The player, the X server and the sound server (all its processes) over one window, from
// `fromNs` on.
DesktopCpu measureWindow(const DesktopSession& desktop, const Child& player, std::int64_t fromNs, double windowSeconds)
{
    sleepUntil(fromNs);
    const auto playerBefore = ThreadCpuSeconds(player.pid());
    const auto xBefore = ThreadCpuSeconds(desktop.xServer());
    const auto soundBefore = threadsOf(desktop.soundServer());
    // The wall clock is read after the thread times here and again at the end, so the time those
    // readings take shifts both ends of the window alike.
    const std::int64_t wallBefore = MonotonicNs();
    // The end is counted from fromNs, not from the first reading. A late start shortens the
    // window: 20 s asked for but begun 0.3 s late gives about 19.7 s, and windowSeconds below
    // holds that measured length.
    sleepUntil(fromNs + static_cast<std::int64_t>(windowSeconds * 1e9));
    const auto playerUsed = ThreadCpuBetween(playerBefore, ThreadCpuSeconds(player.pid()));
    const auto xUsed = ThreadCpuBetween(xBefore, ThreadCpuSeconds(desktop.xServer()));
    const auto soundUsed = ThreadCpuBetween(soundBefore, threadsOf(desktop.soundServer()));
    const std::int64_t wallAfter = MonotonicNs();
    // A player that ended part-way would show too little CPU time for the window, so there is no
    // result at all.
    if (!player.running() || playerUsed.empty())
        throw std::runtime_error("the player ended before the window did");
    // An ended process not yet reaped still looks running, with no time.
    if (total(playerUsed) <= 0)
        throw std::runtime_error("the player's process used no CPU in the window");
    DesktopCpu cpu;
    cpu.windowSeconds = static_cast<double>(wallAfter - wallBefore) / 1e9;
    cpu.playerSeconds = total(playerUsed);
    cpu.xSeconds = total(xUsed);
    cpu.soundSeconds = total(soundUsed);
    // On Linux the main thread's id equals the process id. Other threads are added up by name, so
    // two of the same name with 0.4 s and 0.3 s make one entry of 0.7 s.
    for (const auto& [tid, thread] : playerUsed)
        cpu.playerThreads[tid == player.pid() ? std::string("main") : thread.name] += thread.seconds;
    return cpu;
}

// Builds on the session's environment and replaces two values: Qt draws through X11 and SDL plays
// through PulseAudio. The probe's drawing and sound thus fall on the two servers that
// measureWindow also reads.
QProcessEnvironment oursEnvironment(const DesktopSession& desktop)
{
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    return environment;
}

// The probe's own warm-up is 0 because callers count theirs into `seconds`: with 5 s of warm-up
// and a 20 s window, OursDesktopCpu asks for 30 s.
QStringList runProbeArguments(const std::string& wav, double seconds, double speed = 1.0)
{
    return {QStringLiteral("--wav"),     QString::fromStdString(wav), QStringLiteral("--system-output"),
            QStringLiteral("--warm-up"), QStringLiteral("0"),         QStringLiteral("--window"),
            QString::number(seconds),    QStringLiteral("--speed"),   QString::number(speed)};
}

// The probe prints the speed its window plays at before it clicks Play.
std::int64_t clickOf(Child& probe, double speed)
{
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 as a double and would become 28. This
    // key must be waited for before click_ns, since waitForValue drops the lines it passes over.
    const std::optional<std::string> percent = waitForValue(probe, "speed_percent", 30000);
    if (!percent || std::stoi(*percent) != static_cast<int>(std::lround(speed * 100)))
        throw std::runtime_error("run_probe does not play at " + std::to_string(speed) +
                                 " (see run_probe-desktop.log)");
    const std::optional<std::string> click = waitForValue(probe, "click_ns", 30000);
    if (!click)
        throw std::runtime_error("run_probe never clicked Play (see run_probe-desktop.log)");
    return std::stoll(*click);
}

// parecord on the null sink's monitor at 0 dB, its output read as it comes,
// each piece with the moment it arrived.
class MonitorRecorder {
public:
    // Comes back once the first bytes are in, or parecord has ended, so a player started
    // afterwards is recorded from its first frame. The 10 ms latency asked for sets how finely
    // arrivals can be timed: 441 stereo frames, or 1764 bytes.
    explicit MonitorRecorder(const DesktopSession& desktop)
    {
        process_.setProcessEnvironment(desktop.environment());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("parecord"),
                       {QStringLiteral("--device=") + QString::fromStdString(DesktopSession::monitor()),
                        QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                        QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10"),
                        QStringLiteral("--volume=65536")});
        if (!process_.waitForStarted(10000))
            throw std::runtime_error("cannot start parecord: " + process_.errorString().toStdString());
        // Recording has begun once the monitor's silence arrives.
        while (bytes_.empty() && process_.state() == QProcess::Running)
            pump(MonotonicNs() + 100000000);
    }
    // Asks parecord to end, and kills it if it has not done so after 3 s. The last wait collects
    // the killed process before the QProcess is destroyed.
    ~MonitorRecorder()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(1000);
    }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Reads until an absolute moment or until parecord ends. Bytes are stamped when they are read
    // here, so any that wait in the pipe between two calls get too late a time; callers must leave
    // no long gaps.
    void pump(std::int64_t untilNs)
    {
        while (MonotonicNs() < untilNs && process_.state() == QProcess::Running) {
            // A short wait, so that untilNs is overrun by little when nothing arrives.
            process_.waitForReadyRead(10);
            const QByteArray got = process_.readAllStandardOutput();
            if (got.isEmpty())
                continue;
            bytes_.insert(bytes_.end(), got.begin(), got.end());
            // Stores the running total after the piece, not its size, so the totals rise and
            // arrivalOf can search them: two pieces of 1764 bytes give 1764 and 3528.
            arrivals_.emplace_back(bytes_.size(), MonotonicNs());
        }
    }

    MonitorCapture capture() const
    {
        MonitorCapture capture;
        // The division leaves out a last odd byte, half a sample whose other half has not come
        // yet.
        capture.samples.resize(bytes_.size() / sizeof(std::int16_t));
        std::memcpy(capture.samples.data(), bytes_.data(), capture.samples.size() * sizeof(std::int16_t));
        // Totals turn from bytes into samples: 1764 bytes are 882 samples, two to a frame. An odd
        // total of 1763 gives 881, so the split sample counts to the next piece, which completes
        // it.
        for (const auto& [bytes, ns] : arrivals_)
            capture.arrivals.emplace_back(bytes / sizeof(std::int16_t), ns);
        // The first sample that is not exactly zero, in either channel, counts as sound. In a
        // recording of pure silence firstSoundNs keeps its initial value.
        const auto sound = std::find_if(capture.samples.begin(), capture.samples.end(),
                                        [](std::int16_t sample) { return sample != 0; });
        if (sound != capture.samples.end())
            capture.firstSoundNs = capture.arrivalOf(static_cast<std::size_t>(sound - capture.samples.begin()));
        return capture;
    }

private:
    QProcess process_;
    std::vector<char> bytes_;
    std::vector<std::pair<std::size_t, std::int64_t>> arrivals_; // bytes received by then
};

// Writes one command to mpv's IPC socket; false when it cannot.
bool tellMpv(const std::string& socketPath, const std::string& command)
{
    // Each command gets a connection of its own. If no socket can be made, the connect below fails
    // and the answer is false.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct supplies the
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // mpv reads one JSON command per line, so the newline is what completes it.
    const std::string line = command + "\n";
    // Writes only when connected, and a partial write counts as a failure. True means that the
    // line was handed over; mpv's reply is not read.
    const bool told = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return told;
}

} // namespace

// Finds the first piece whose running total lies beyond the index. With totals of 882 and 1764,
// sample 881 came with the first piece and sample 882 with the second. The index counts samples,
// not frames, and one past the end gives nothing.
std::optional<std::int64_t> MonitorCapture::arrivalOf(std::size_t index) const
{
    // Timed by the arrival of the piece it came in, at most one 10 ms piece
    // late. Not by its place in the piece: PulseAudio's sink takes a new
    // stream by rewinding what it had mixed ahead, so a frame's place in the
    // monitor's stream does not tell when it was mixed.
    const auto piece =
        std::find_if(arrivals.begin(), arrivals.end(), [index](const auto& arrival) { return arrival.first > index; });
    if (piece == arrivals.end())
        return std::nullopt;
    return piece->second;
}

DesktopCpu OursDesktopCpu(const DesktopSession& desktop, const ProbeSetup& probes, const std::string& wav,
                          double warmUpSeconds, double windowSeconds, double speed)
{
    // The 5 s on top keep the probe playing past the end of the window, since measureWindow throws
    // if the player has ended by then.
    Child probe(probes.probeDir + "/run_probe", runProbeArguments(wav, warmUpSeconds + windowSeconds + 5, speed),
                oursEnvironment(desktop), probes.workDir + "/run_probe-desktop.log");
    const std::int64_t clickNs = clickOf(probe, speed);
    return measureWindow(desktop, probe, clickNs + static_cast<std::int64_t>(warmUpSeconds * 1e9), windowSeconds);
}

DesktopCpu MpvDesktopCpu(const DesktopSession& desktop, const MpvSetup& mpv, const std::string& wav,
                         const ChainSettings& chain, double warmUpSeconds, double windowSeconds, double speed)
{
    const std::vector<std::string> command = MpvChainCommand(mpv, wav, chain, "pulse", speed);
    Child player(command.front(), asArguments(command), desktop.environment(), mpv.workDir + "/mpv-desktop.log");
    // The warm-up counts from the spawn, as there is no click to count from, so it must be long
    // enough to cover mpv's start too.
    return measureWindow(desktop, player, player.startedNs() + static_cast<std::int64_t>(warmUpSeconds * 1e9),
                         windowSeconds);
}

DesktopCpu ParlatypeDesktopCpu(const DesktopSession& desktop, const std::string& workDir, const std::string& wav,
                               double warmUpSeconds, double windowSeconds)
{
    // Opened from the command line, as a file manager opens it, the
    // recording shows in the window (its MPRIS OpenUri plays it without);
    // its own D-Bus interface then plays it, as its desktop shortcuts do.
    Child player("parlatype", {QString::fromStdString(wav)}, desktop.environment(), workDir + "/parlatype.log");
    const QString pid = QString::number(player.pid());
    // Builds the exception but leaves the throw to the caller, so each exit stays visible where it
    // happens.
    const auto notPlaying = [&](const std::string& why) {
        return std::runtime_error("Parlatype (pid " + pid.toStdString() + ") not playing: " + why +
                                  " (see parlatype.log)");
    };
    // gdbus prints replies as GVariant text, which is why the helpers below search for pieces of
    // text. The reply may be left out where only the effect of the call matters.
    const auto call = [&](const QString& destination, const QString& path, const QString& method,
                          const QStringList& arguments, QByteArray* reply = nullptr) {
        return desktop.runTool(QStringLiteral("gdbus"),
                               QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                           QStringLiteral("--dest"), destination, QStringLiteral("--object-path"), path,
                                           QStringLiteral("--method"), method} +
                                   arguments,
                               5000, reply);
    };
    // Asks the bus itself about Parlatype's name, which does not start Parlatype.
    const auto bus = [&](const QString& method, QByteArray* reply) {
        return call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.") + method, {QStringLiteral("org.parlatype.Parlatype")},
                    reply);
    };
    const auto property = [&](const QString& name) {
        QByteArray value;
        call(QStringLiteral("org.mpris.MediaPlayer2.parlatype"), QStringLiteral("/org/mpris/MediaPlayer2"),
             QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             {QStringLiteral("org.mpris.MediaPlayer2.Player"), name}, &value);
        return value;
    };
    // "(<int64 1258000>,)": microseconds into the recording.
    const auto position = [&] {
        // In the example above, "int64 " is found at 2, so the text from 8 up to ">" is 1258000,
        // or 1.258 s. A reply without a number gives -1.
        const QByteArray value = property(QStringLiteral("Position"));
        const qsizetype at = value.indexOf("int64 ");
        return at < 0 ? std::int64_t{-1} : value.mid(at + 6).split('>').front().toLongLong();
    };
    // A stream of this process on the null sink (the server's only sink),
    // not corked.
    const auto streaming = [&] {
        QByteArray inputs;
        desktop.runTool(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")}, 5000,
                        &inputs);
        // pactl heads each stream with "Sink Input #" and a number, so the split gives one piece
        // per stream. Both texts must be in the same piece, or another program's running stream
        // would count.
        for (const QByteArray& input : inputs.split('#'))
            if (input.contains("application.process.id = \"" + pid.toUtf8() + "\"") && input.contains("Corked: no"))
                return true;
        return false;
    };
    // Its name is waited for without calling it: a call to it before it is
    // taken would have the bus start another instance, to which this one
    // hands the recording and ends.
    QByteArray owned;
    // Up to 100 tries with 100 ms between them, so at least 10 s pass before giving up, unless the
    // player ends first.
    for (int i = 0; i < 100 && !owned.contains("true") && player.running(); ++i)
        if (!bus(QStringLiteral("NameHasOwner"), &owned) || !owned.contains("true"))
            QThread::msleep(100);
    QByteArray owner;
    if (!owned.contains("true") || !bus(QStringLiteral("GetConnectionUnixProcessID"), &owner))
        throw notPlaying("it never took its D-Bus name");
    // "(uint32 1706,)"
    const QByteArray ownerPid = owner.mid(owner.indexOf(' ') + 1).split(',').front();
    // With another owner, the calls below would steer that process while measureWindow read the
    // times of this one.
    if (ownerPid != pid.toUtf8())
        throw notPlaying("another instance (pid " + ownerPid.toStdString() + ") took its D-Bus name");
    const QByteArray uri = QByteArray("file://") + QByteArray::fromStdString(wav);
    const auto opened = [&] {
        QByteArray reply;
        return call(QStringLiteral("org.parlatype.Parlatype"), QStringLiteral("/org/parlatype/parlatype"),
                    QStringLiteral("org.parlatype.Parlatype.GetURI"), {}, &reply) &&
            reply.contains(uri);
    };
    // PlayPause toggles: it is sent again only once the last one has
    // clearly not started the play.
    bool playing = false;
    // A round either waits 100 ms for the recording to open, or toggles once and then checks up to
    // 20 times, 100 ms apart. A second toggle therefore comes at least 2 s after the first.
    for (int i = 0; i < 100 && !playing && player.running(); ++i) {
        if (!opened()) {
            QThread::msleep(100);
            continue;
        }
        call(QStringLiteral("org.parlatype.Parlatype"), QStringLiteral("/org/parlatype/parlatype"),
             QStringLiteral("org.parlatype.Parlatype.PlayPause"), {});
        for (int check = 0; check < 20 && !playing; ++check) {
            playing = property(QStringLiteral("PlaybackStatus")).contains("Playing");
            if (!playing)
                QThread::msleep(100);
        }
    }
    if (!playing)
        throw notPlaying("it never said Playing");
    // The play counts from when its stream runs and its position moves on.
    const std::int64_t firstPosition = position();
    std::int64_t playNs = 0;
    for (int i = 0; i < 50 && playNs == 0; ++i) {
        // The stream is asked for first, and the position only when the stream runs. playNs stays
        // 0 until both hold, which is what ends the loop and what the check below tests.
        if (streaming() && position() > firstPosition)
            playNs = MonotonicNs();
        else
            QThread::msleep(100);
    }
    if (playNs == 0)
        throw notPlaying(streaming() ? "its position stays at " + std::to_string(firstPosition) + " us"
                                     : "no stream of it at the sound server");
    // Read before the warm-up, so the distance played below covers warm-up and window together.
    const std::int64_t startPosition = position();
    DesktopCpu cpu;
    // Rethrown through notPlaying so that the message also names Parlatype, its pid and its log.
    try {
        cpu = measureWindow(desktop, player, playNs + static_cast<std::int64_t>(warmUpSeconds * 1e9), windowSeconds);
    } catch (const std::exception& e) {
        throw notPlaying(e.what());
    }
    const double played = static_cast<double>(position() - startPosition) / 1e6;
    if (!streaming())
        throw notPlaying("its stream was gone at the end of the window");
    // With 5 s of warm-up and a 20 s window, at least 23 s must have been played. The tenth of the
    // window allows for the time the D-Bus calls take; a play that stalled fails here even if the
    // process used CPU time.
    if (played < warmUpSeconds + windowSeconds * 0.9)
        throw notPlaying("it played " + QString::number(played, 'f', 1).toStdString() + " s of the recording in " +
                         QString::number(warmUpSeconds + windowSeconds, 'f', 1).toStdString() + " s");
    return cpu;
}

MonitorCapture OursOnMonitor(const DesktopSession& desktop, const ProbeSetup& probes, const std::string& wav,
                             double seconds)
{
    // Declared before the probe, so it records before the probe starts and is destroyed after it.
    MonitorRecorder recorder(desktop);
    Child probe(probes.probeDir + "/run_probe", runProbeArguments(wav, seconds), oursEnvironment(desktop),
                probes.workDir + "/run_probe-desktop.log");
    std::optional<std::string> click;
    const std::int64_t deadline = MonotonicNs() + 30000000000;
    // Turns between 20 ms of recording and a 1 ms look for the click. Waiting in clickOf instead
    // would leave the recorder unread and spoil its arrival times.
    while (!click && MonotonicNs() < deadline && probe.running()) {
        recorder.pump(MonotonicNs() + 20000000);
        click = waitForValue(probe, "click_ns", 1);
    }
    if (!click)
        throw std::runtime_error("run_probe never clicked Play (see run_probe-desktop.log)");
    const std::int64_t clickNs = std::stoll(*click);
    // Half a second more than asked for, so that sound still on its way to the monitor is recorded
    // too.
    recorder.pump(clickNs + static_cast<std::int64_t>((seconds + 0.5) * 1e9));
    MonitorCapture capture = recorder.capture();
    // Set to the click, so firstSoundNs less fromNs is the time from click to sound.
    capture.fromNs = clickNs;
    return capture;
}

StepAndPause OursStepAndPause(const DesktopSession& desktop, const ProbeSetup& probes, const std::string& wav,
                              double stepAtSeconds, double pauseAtSeconds)
{
    MonitorRecorder recorder(desktop);
    // The probe plays 10 s beyond the pause, so it is still there for the second recorded after
    // it.
    QStringList arguments = runProbeArguments(wav, pauseAtSeconds + 10);
    arguments << QStringLiteral("--step-at") << QString::number(stepAtSeconds) << QStringLiteral("--pause-at")
              << QString::number(pauseAtSeconds);
    Child probe(probes.probeDir + "/run_probe", arguments, oursEnvironment(desktop),
                probes.workDir + "/run_probe-step.log");
    StepAndPause result;
    std::map<std::string, std::string> told;
    const std::int64_t deadline = MonotonicNs() + static_cast<std::int64_t>((pauseAtSeconds + 30) * 1e9);
    QProcess& process = probe.process();
    // Read as it comes, the recorder kept going meanwhile, until a second after the pause.
    while (MonotonicNs() < deadline && probe.running() &&
           (!told.count("pause_ns") || MonotonicNs() < std::stoll(told["pause_ns"]) + 1000000000)) {
        recorder.pump(MonotonicNs() + 20000000);
        // Takes in what has already arrived without waiting; the pump above is what paces the
        // loop.
        process.waitForReadyRead(0);
        while (process.canReadLine()) {
            const std::string line = QString::fromUtf8(process.readLine()).trimmed().toStdString();
            const std::size_t equals = line.find('=');
            // Keeps every pair, unlike waitForValue, so the keys may come in any order. A key told
            // twice keeps its last value.
            if (equals != std::string::npos)
                told[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // Checked before the conversions below, which would throw on an empty text without saying
    // which key was lacking.
    for (const char* key : {"step_ns", "step_to_ms", "pause_ns"})
        if (!told.count(key))
            throw std::runtime_error(std::string("run_probe never told ") + key + " (see run_probe-step.log)");
    result.capture = recorder.capture();
    result.stepNs = std::stoll(told["step_ns"]);
    result.stepToMs = std::stoll(told["step_to_ms"]);
    result.pauseNs = std::stoll(told["pause_ns"]);
    return result;
}

StepAndPause MpvStepAndPause(const DesktopSession& desktop, const MpvSetup& mpv, const std::string& wav,
                             const ChainSettings& chain, double stepAtSeconds, double pauseAtSeconds)
{
    MonitorRecorder recorder(desktop);
    const std::string socketPath = mpv.workDir + "/mpv-step.socket";
    std::vector<std::string> command = MpvChainCommand(mpv, wav, chain, "pulse");
    // Put in before the last word, so that whatever MpvChainCommand places last stays last.
    command.insert(command.end() - 1, "--input-ipc-server=" + socketPath);
    Child player(command.front(), asArguments(command), desktop.environment(), mpv.workDir + "/mpv-step.log");
    StepAndPause result;
    // The next segment, as our step goes to: its A-B loop moved there, then a seek to its start.
    result.stepToMs = chain.incrementMs;
    // Seconds as mpv takes them: 1500 ms becomes "1.5", with a point in any locale, as JSON
    // requires.
    const auto seconds = [](std::int64_t ms) {
        return QString::number(static_cast<double>(ms) / 1000.0).toStdString();
    };
    recorder.pump(player.startedNs() + static_cast<std::int64_t>(stepAtSeconds * 1e9));
    // With an increment of 2000 ms and a length of 3000 ms, the loop becomes 2 to 5 s and the seek
    // goes to 2 s. The loop moves first, so the seek lands inside the new bounds.
    tellMpv(socketPath, R"({"command":["set_property","ab-loop-a",)" + seconds(result.stepToMs) + "]}");
    tellMpv(socketPath,
            R"({"command":["set_property","ab-loop-b",)" + seconds(result.stepToMs + chain.lengthMs) + "]}");
    // Taken before the command is sent, so the time to deliver it counts as part of the step. The
    // pause below is timed the same way.
    result.stepNs = MonotonicNs();
    if (!tellMpv(socketPath, R"({"command":["seek",)" + seconds(result.stepToMs) + R"(,"absolute+exact"]})"))
        throw std::runtime_error("mpv's IPC socket took no seek (see mpv-step.log)");
    // Counted from the start, not from the step, so pauseAtSeconds must lie far enough after
    // stepAtSeconds for the new segment to be heard.
    recorder.pump(player.startedNs() + static_cast<std::int64_t>(pauseAtSeconds * 1e9));
    result.pauseNs = MonotonicNs();
    if (!tellMpv(socketPath, R"({"command":["set_property","pause",true]})"))
        throw std::runtime_error("mpv's IPC socket took no pause (see mpv-step.log)");
    // One more second, as in OursStepAndPause, to catch the sound that still comes out after the
    // pause was asked for.
    recorder.pump(result.pauseNs + 1000000000);
    result.capture = recorder.capture();
    return result;
}

MonitorCapture MpvOnMonitor(const DesktopSession& desktop, const MpvSetup& mpv, const std::string& wav,
                            const ChainSettings& chain, double seconds)
{
    MonitorRecorder recorder(desktop);
    const std::vector<std::string> command = MpvChainCommand(mpv, wav, chain, "pulse");
    Child player(command.front(), asArguments(command), desktop.environment(), mpv.workDir + "/mpv-desktop.log");
    // A second more than in OursOnMonitor, because this count begins at the spawn and includes
    // mpv's start.
    recorder.pump(player.startedNs() + static_cast<std::int64_t>((seconds + 1.5) * 1e9));
    MonitorCapture capture = recorder.capture();
    capture.fromNs = player.startedNs();
    return capture;
}

// Gives an empty string when the program cannot be started, fails or takes longer than 10 s.
std::string ParlatypeVersion()
{
    QProcess parlatype;
    parlatype.start(QStringLiteral("parlatype"), {QStringLiteral("--version")});
    if (!parlatype.waitForFinished(10000) || parlatype.exitCode() != 0)
        return {};
    // "parlatype 3.1"
    QString line = QString::fromUtf8(parlatype.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
    // "parlatype 3.1" becomes "Parlatype 3.1". An empty line has no first character to change.
    if (!line.isEmpty())
        line[0] = line[0].toUpper();
    return line.toStdString();
}

} // namespace hollisk::bench
