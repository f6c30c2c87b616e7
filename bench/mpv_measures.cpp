/*
 * Builds mpv command lines for a chain of looped segments and runs them to measure CPU time over a
 * window, raw output samples, the delay to the first sound, and idle start-up with resident
 * memory. Apart from the version query, each command grows from one shared argument list whose
 * first word is the program. The measuring functions hand that list to a Child, whose destructor
 * ends mpv on return and on exceptions alike. Elapsed times are taken against the Child's start
 * stamp on MonotonicNs(), and the polling loops are bounded by steady_clock deadlines.
 */
#include "bench/mpv_measures.h"

#include "bench/process_stats.h"
#include "bench/processes.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace hollisk::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whatever the machine's configuration, the same mpv: no config files, no
// scripts of its own, no terminal, no resuming, no gain, and 16-bit samples
// at the recording's own rate, so that its output can be compared with the
// recording frame by frame.
std::vector<std::string> commonArguments(const MpvSetup& setup)
{
    // The program must stay first: startMpv() launches the front word and asArguments() drops it,
    // while MpvIdle() joins the whole list into a shell command.
    return {setup.executable,
            "--no-config",
            "--really-quiet",
            "--no-terminal",
            "--no-video",
            "--audio-display=no",
            "--osc=no",
            "--ytdl=no",
            "--load-stats-overlay=no",
            "--load-osd-console=no",
            "--load-auto-profiles=no",
            "--input-default-bindings=no",
            "--resume-playback=no",
            "--save-position-on-quit=no",
            "--replaygain=no",
            "--volume=100",
            "--audio-format=s16",
            "--audio-samplerate=0",
            "--hr-seek=yes"};
}

// Works in integers, so no rounding creeps in. Adding 1000 to the remainder gives four digits, and
// dropping the leading 1 keeps the zero padding: 2050 ms becomes "2" + "." + "050". The value must
// not be negative.
std::string seconds(std::int64_t ms)
{
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1);
}

// mpv's own A-B loop repeats the first segment; the script moves A and B on
// when a segment's count runs out.
void addChain(std::vector<std::string>& arguments, const MpvSetup& setup, const ChainSettings& chain)
{
    arguments.push_back("--ab-loop-a=0");
    arguments.push_back("--ab-loop-b=" + seconds(chain.lengthMs));
    // The option counts the jumps back to A, not the passes: 3 iterations are one first pass and 2
    // repeats, and 1 iteration gives 0, no loop.
    arguments.push_back("--ab-loop-count=" + std::to_string(chain.iterations - 1));
    arguments.push_back("--script=" + setup.chainScript);
    // The script gets the same length and count as the loop options above, so both must come from
    // the same chain.
    arguments.push_back("--script-opts=segment-chain-length=" + seconds(chain.lengthMs) + ",segment-chain-iterations=" +
                        std::to_string(chain.iterations) + ",segment-chain-increment=" + seconds(chain.incrementMs));
}

// At 1.0 mpv's command line stays as it was: no option, no filter.
void addSpeed(std::vector<std::string>& arguments, double speed)
{
    // The number is written with a point whatever the locale and without trailing zeros, e.g. 0.75
    // as "0.75".
    if (speed != 1.0)
        arguments.push_back("--speed=" + QString::number(speed).toStdString());
}

// mpv writes raw frames to its standard output, which the benchmark reads.
void addPcmOutput(std::vector<std::string>& arguments)
{
    arguments.push_back("--ao=pcm");
    arguments.push_back("--ao-pcm-file=/dev/stdout");
    // Without this the stream would open with a WAV header, whose non-zero bytes hasSound() would
    // take for sound and which would shift the samples.
    arguments.push_back("--ao-pcm-waveheader=no");
}

QStringList asArguments(const std::vector<std::string>& words)
{
    QStringList list;
    // Starts at 1 because word 0 is the program, which QProcess takes separately.
    for (std::size_t i = 1; i < words.size(); ++i)
        list << QString::fromStdString(words[i]);
    return list;
}

std::unique_ptr<Child> startMpv(const MpvSetup& setup, const std::vector<std::string>& arguments)
{
    return std::make_unique<Child>(arguments.front(), asArguments(arguments), QProcessEnvironment::systemEnvironment(),
                                   setup.workDir + "/mpv.log");
}

// Takes a point on the MonotonicNs() clock rather than a duration, so time spent before the call
// does not push the wake-up later. A point already past returns at once.
void sleepUntil(std::int64_t ns)
{
    const std::int64_t left = ns - MonotonicNs();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

// The division drops an incomplete last sample: 7 bytes give 3 samples, and only 6 bytes are
// copied.
std::vector<std::int16_t> asSamples(const std::vector<char>& bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

// Silence in signed 16-bit samples is all zero bytes, so looking at single bytes is enough even
// when a read ended in the middle of a sample. `from` may equal the size, which gives false, but
// must not exceed it.
bool hasSound(const std::vector<char>& bytes, std::size_t from)
{
    return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), [](char b) { return b != 0; });
}

// True once mpv answers over its socket that it is idle.
bool answersIdle(const std::string& socketPath)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    bool idle = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string request = "{\"command\":[\"get_property\",\"idle-active\"]}\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            // Zeroed, and read one byte short of its size, so strstr() always finds a terminator.
            // Only this first read is examined; without the expected answer in it the result is
            // false and MpvIdle() asks again on a new connection.
            char reply[512] = {};
            const ssize_t got = read(fd, reply, sizeof(reply) - 1);
            idle = got > 0 && std::strstr(reply, "\"data\":true") != nullptr;
        }
    }
    close(fd);
    return idle;
}

} // namespace

std::vector<std::string> MpvChainCommand(const MpvSetup& setup, const std::string& wav, const ChainSettings& chain,
                                         const std::string& ao, double speed)
{
    std::vector<std::string> arguments = commonArguments(setup);
    arguments.push_back("--ao=" + ao);
    addSpeed(arguments, speed);
    addChain(arguments, setup, chain);
    arguments.push_back(wav);
    return arguments;
}

std::string MpvVersion(const MpvSetup& setup)
{
    try {
        // "mpv 0.35.1 Copyright ..." on the first line; the name and version are enough.
        const std::string output =
            RunToEnd(setup.executable, {QStringLiteral("--no-config"), QStringLiteral("--version")},
                     QProcessEnvironment::systemEnvironment(), "", 10s);
        const std::string line = output.substr(0, output.find('\n'));
        return line.substr(0, line.find(" Copyright"));
    } catch (const std::exception&) {
        // RunToEnd() throws when mpv cannot start, fails or times out, and each of these becomes
        // an empty version.
        return {};
    }
}

CpuWindow MpvChainCpu(const MpvSetup& setup, const std::string& wav, const ChainSettings& chain, double warmUpSeconds,
                      double windowSeconds, double speed)
{
    std::vector<std::string> arguments = commonArguments(setup);
    // A simulated device that takes 1024 frames at a time, as our SDL output does.
    arguments.push_back("--ao=null");
    arguments.push_back("--ao-null-outburst=1024");
    addSpeed(arguments, speed);
    addChain(arguments, setup, chain);
    arguments.push_back(wav);
    const auto mpv = startMpv(setup, arguments);

    // Seconds since the spawn, as a point on the clock sleepUntil() uses, so the warm-up includes
    // mpv's own start-up.
    const auto at = [&](double s) { return mpv->startedNs() + static_cast<std::int64_t>(s * 1e9); };
    sleepUntil(at(warmUpSeconds));
    const std::optional<double> cpuBefore = ProcessCpuSeconds(mpv->pid());
    const std::int64_t wallBefore = MonotonicNs();
    sleepUntil(at(warmUpSeconds + windowSeconds));
    const std::optional<double> cpuAfter = ProcessCpuSeconds(mpv->pid());
    const std::int64_t wallAfter = MonotonicNs();
    if (!cpuBefore || !cpuAfter || !mpv->running())
        throw std::runtime_error("mpv ended before the window did (see mpv.log)");
    // The window length is the measured one, not the one asked for. A late wake-up lengthens the
    // CPU reading and the wall reading together, so their ratio holds.
    return {*cpuAfter - *cpuBefore, static_cast<double>(wallAfter - wallBefore) / 1e9};
}

// Here `speed` only sets how fast the pipe is read. It is not passed to mpv, which leaves the
// samples unstretched.
std::vector<std::int16_t> MpvChainOutput(const MpvSetup& setup, const std::string& wav, const ChainSettings& chain,
                                         std::int64_t frames, int rate, int channels, double speed)
{
    const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(channels);
    const auto wanted = static_cast<std::size_t>(frames) * frameBytes;
    std::vector<std::string> arguments = commonArguments(setup);
    addPcmOutput(arguments);
    addChain(arguments, setup, chain);
    arguments.push_back(wav);
    const auto mpv = startMpv(setup, arguments);

    // Read only as fast as `speed` times real time allows since the first
    // data: what is not read fills the pipe, and mpv waits.
    const double bytesPerNs = speed * rate * static_cast<double>(frameBytes) / 1e9;
    // The playing time at the reading pace plus 20 s of slack: 441000 frames at 44100 Hz and speed
    // 2 take 5 s, so the limit is 25 s.
    const auto deadline = Clock::now() + std::chrono::seconds(20) +
        std::chrono::milliseconds(static_cast<std::int64_t>(1000.0 * static_cast<double>(frames) / rate / speed));
    std::vector<char> bytes;
    std::int64_t firstDataNs = 0;
    while (bytes.size() < wanted && Clock::now() < deadline && mpv->running()) {
        // Before any data the allowance is one frame, which lets the first read happen. After that
        // it grows with time: 16-bit stereo at 44100 Hz and speed 1 earns 176400 bytes a second,
        // so a read of 16384 bytes is followed by about 93 ms of waiting.
        const double allowed = firstDataNs == 0 ? static_cast<double>(frameBytes)
                                                : bytesPerNs * static_cast<double>(MonotonicNs() - firstDataNs);
        if (static_cast<double>(bytes.size()) >= allowed) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        QProcess& process = mpv->process();
        if (process.bytesAvailable() == 0)
            process.waitForReadyRead(100);
        // Capped by what is still missing, so the result never exceeds `frames`, and by 16384
        // bytes, so one read cannot run far ahead of the pace.
        const QByteArray got = process.read(static_cast<qint64>(std::min(wanted - bytes.size(), std::size_t{16384})));
        bytes.insert(bytes.end(), got.begin(), got.end());
        if (!got.isEmpty() && firstDataNs == 0)
            firstDataNs = MonotonicNs();
    }
    // Fewer samples than asked for come back, without an exception, when the deadline passes or
    // mpv ends early; the caller has to check the length.
    return asSamples(bytes);
}

FirstFrame MpvFirstFrame(const MpvSetup& setup, const std::string& wav)
{
    std::vector<std::string> arguments = commonArguments(setup);
    addPcmOutput(arguments);
    arguments.push_back(wav);
    const auto mpv = startMpv(setup, arguments);

    const auto deadline = Clock::now() + 30s;
    std::vector<char> bytes;
    QProcess& process = mpv->process();
    while (Clock::now() < deadline && mpv->running()) {
        // The 100 ms is only an upper limit on the wait; arriving data ends it sooner, so the
        // measured time is not rounded to it.
        process.waitForReadyRead(100);
        // Earlier bytes were already found silent, so only the new ones are searched. A recording
        // that opens with silence keeps the loop going until its first non-zero byte.
        const std::size_t before = bytes.size();
        const QByteArray got = process.readAll();
        bytes.insert(bytes.end(), got.begin(), got.end());
        if (hasSound(bytes, before)) {
            FirstFrame first;
            first.ms = static_cast<double>(MonotonicNs() - mpv->startedNs()) / 1e6;
            // Read after the time is taken, so the /proc access is not part of it. A peak of 0
            // means that the status could not be read.
            first.peakKb = StatusKb(mpv->pid(), "VmHWM").value_or(0);
            return first;
        }
    }
    throw std::runtime_error("mpv wrote no sound for " + wav + " (see mpv.log)");
}

IdleStart MpvIdle(const MpvSetup& setup)
{
    const std::string socketPath = setup.workDir + "/mpv-idle.socket";
    std::vector<std::string> arguments = commonArguments(setup);
    arguments.push_back("--idle=yes");
    arguments.push_back("--ao=null");
    arguments.push_back("--input-ipc-server=" + socketPath);
    const auto mpv = startMpv(setup, arguments);

    const auto deadline = Clock::now() + 20s;
    IdleStart idle;
    while (!answersIdle(socketPath)) {
        if (Clock::now() > deadline || !mpv->running())
            throw std::runtime_error("mpv --idle never answered on its socket (see mpv.log)");
        std::this_thread::sleep_for(1ms);
    }
    // A size of 0 means that mpv did not stay quiet for a second within 15 s, or that its status
    // could not be read.
    idle.residentKb = ResidentKbOnceIdle(mpv->pid(), 1s, 15s).value_or(0);
    unlink(socketPath.c_str());
    // Start-up, as hyperfine times it: mpv --idle reads a command from its
    // standard input as soon as it can answer one, and the command is quit.
    QStringList words;
    // The words are joined with plain spaces and parsed by a shell, so none of them may need
    // quoting.
    for (const std::string& word : commonArguments(setup))
        words << QString::fromStdString(word);
    words << QStringLiteral("--idle=yes") << QStringLiteral("--ao=null") << QStringLiteral("--input-ipc-client=fd://0");
    // The pipe needs the shell, hence the final true. The shell's printf turns the escaped \n into
    // the newline that ends the command. The median runs to mpv's exit, so handling quit is
    // included.
    idle.readyMs =
        HyperfineMedianMs(QStringLiteral("printf '{\"command\":[\"quit\"]}\\n' | ") + words.join(QLatin1Char(' ')), 10,
                          QProcessEnvironment::systemEnvironment(), setup.workDir, true);
    return idle;
}

} // namespace hollisk::bench
