// The PulseAudio output against a real server of the test's own: a null sink
// whose monitor is recorded, so what the server received can be compared
// frame by frame with what the callback produced.

#include "audio_test_support.h"

#include "platform/audio/output/pulse_audio_output.h"
#include "platform/audio/output/system_audio_output.h"
#include "platform/audio/playback_timing.h"

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hollisk::audio {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr const char* kSink = "hollisk_test";

// What the server is started with: the test's environment without a way to
// the user's session bus or display, and folders of its own. On the user's
// bus it would find the desktop's server holding its name and end; with no
// bus named, libdbus would start one through the display, which two tests'
// servers would then share and which would outlive them.
std::vector<std::string> privateServerEnvironment(const TempDir& dir)
{
    static const std::string kReplaced[] = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "HOME=",
        "PULSE_"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (std::none_of(std::begin(kReplaced), std::end(kReplaced),
                         [&](const std::string& name) { return variable.starts_with(name); })) {
            environment.emplace_back(variable);
        }
    }
    const std::string runtime = dir.file("runtime");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // A bus that nobody listens on: connecting fails at once, and nothing is started to answer.
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus"));
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    environment.push_back("PULSE_RUNTIME_PATH=" + runtime);
    environment.push_back("HOME=" + dir.path().string());
    environment.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
    environment.push_back("PULSE_STATE_PATH=" + dir.file("state"));
    return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& string : strings) {
        pointers.push_back(string.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A PulseAudio server with one null sink, reached through its own socket;
// PULSE_SERVER points there while it lives.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const TempDir& dir) : socket_(dir.file("native")), log_(dir.file("pulseaudio.log"))
    {
        const std::string sink = std::string("module-null-sink sink_name=") + kSink + " rate=" + std::to_string(kRate) +
            " channels=" + std::to_string(kChannels);
        const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
        std::vector<std::string> arguments{"pulseaudio", "-n", "--daemonize=no",
                                           // Gone on its own once no client is left, should
                                           // the test end without stopping it.
                                           "--exit-idle-time=10", "--use-pid-file=no", "--system=no",
                                           "--log-target=file:" + log_, "-L", sink, "-L", protocol};
        std::vector<std::string> environment = privateServerEnvironment(dir);
        const std::vector<char*> argv = pointersTo(arguments);
        const std::vector<char*> envp = pointersTo(environment);
        if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        server_ = "unix:" + socket_;
        ::setenv("PULSE_SERVER", server_.c_str(), 1);
        // A server that ends at its start is not waited for.
        answering_ = testing::waitUntil([this] { return !running() || answers(); }, 10s) && running();
    }

    ~PrivateSoundServer()
    {
        stop();
        ::unsetenv("PULSE_SERVER");
    }

    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool answering() const { return answering_; }
    const std::string& address() const { return server_; }
    // What the server wrote, for a start that failed.
    std::string log() const
    {
        std::ifstream file(log_);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    // Whether the server still runs; one that ended is reaped.
    bool running()
    {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }

    bool answers() const
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
        int error = 0;
        pa_simple* probe = pa_simple_new(server_.c_str(), "probe", PA_STREAM_PLAYBACK, nullptr, "probe", &spec, nullptr,
                                         nullptr, &error);
        if (probe == nullptr) {
            return false;
        }
        pa_simple_free(probe);
        return true;
    }

    std::string socket_;
    std::string log_;
    std::string server_;
    pid_t pid_ = -1;
    bool answering_ = false;
};

// Records the null sink's monitor on a thread of its own, from construction
// to stop().
class MonitorRecording {
public:
    explicit MonitorRecording(const PrivateSoundServer& server)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, kRate, kChannels};
        // Small fragments, so what arrives is close to what was just heard.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(50000, &spec));
        int error = 0;
        const std::string monitor = std::string(kSink) + ".monitor";
        stream_ = pa_simple_new(server.address().c_str(), "monitor", PA_STREAM_RECORD, monitor.c_str(), "monitor",
                                &spec, nullptr, &attributes, &error);
        if (stream_ == nullptr) {
            ADD_FAILURE() << "cannot record the monitor: " << pa_strerror(error);
            return;
        }
        reader_ = std::thread([this] {
            std::vector<std::int16_t> piece(441 * kChannels);
            int readError = 0;
            while (!stopping_.load()) {
                if (pa_simple_read(stream_, piece.data(), piece.size() * sizeof(std::int16_t), &readError) < 0) {
                    return;
                }
                const std::lock_guard lock(mutex_);
                samples_.insert(samples_.end(), piece.begin(), piece.end());
            }
        });
    }

    ~MonitorRecording() { stop(); }

    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    std::vector<std::int16_t> stop()
    {
        stopping_.store(true);
        if (reader_.joinable()) {
            reader_.join();
        }
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
            stream_ = nullptr;
        }
        const std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    pa_simple* stream_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
};

// Frame n of the test pattern: both channels count, the right one mirrored,
// so a frame lost, repeated or moved shows at once.
constexpr std::int16_t patternLeft(std::int64_t frame) { return static_cast<std::int16_t>(1000 + frame % 20000); }

// A pull callback that writes the pattern on from where it stopped. Its
// first `holdBackFirst` pulls fill the buffer with `kHeldBack` and report it
// as not ready, as the device does before a play's frames are read.
class PatternSource {
public:
    static constexpr std::int16_t kHeldBack = 7;

    AudioOutput::PullCallback callback()
    {
        return [this](std::span<std::byte> buffer) {
            pulls_.fetch_add(1);
            if (stallOnce_.exchange(false)) {
                std::this_thread::sleep_for(300ms);
            }
            auto* out = reinterpret_cast<std::int16_t*>(buffer.data());
            const std::size_t frames = buffer.size() / (sizeof(std::int16_t) * kChannels);
            if (heldBack_.load() < holdBackFirst_.load()) {
                heldBack_.fetch_add(1);
                std::fill(out, out + frames * kChannels, kHeldBack);
                return false;
            }
            if (silent_.load()) {
                std::fill(out, out + frames * kChannels, std::int16_t{0});
                return true;
            }
            for (std::size_t i = 0; i < frames; ++i) {
                out[i * kChannels] = patternLeft(next_);
                out[i * kChannels + 1] = static_cast<std::int16_t>(-patternLeft(next_));
                ++next_;
            }
            return true;
        };
    }

    void holdBackFirst(std::uint64_t pulls) { holdBackFirst_.store(pulls); }
    void stallOnce() { stallOnce_.store(true); }
    // From the next pull on, silence, as a device sends after a stop.
    void silence() { silent_.store(true); }
    // The pattern again from the frame after the last one sent, as a play
    // queued after a stop; only while no pull runs.
    std::int64_t resume()
    {
        silent_.store(false);
        return next_;
    }
    std::uint64_t pulls() const { return pulls_.load(); }
    std::uint64_t heldBack() const { return heldBack_.load(); }

private:
    std::atomic<std::uint64_t> holdBackFirst_{0};
    std::atomic<bool> stallOnce_{false};
    std::atomic<bool> silent_{false};
    std::atomic<std::uint64_t> pulls_{0};
    std::atomic<std::uint64_t> heldBack_{0};
    std::int64_t next_ = 0; // the output's thread only
};

struct PatternAtMonitor {
    std::optional<std::int64_t> firstFrame; // the pattern frame heard first
    std::int64_t contiguous = 0; // frames in order from there, none lost or repeated
    bool heldBackHeard = false;
};

PatternAtMonitor findPattern(const std::vector<std::int16_t>& samples)
{
    PatternAtMonitor found;
    const std::size_t frames = samples.size() / kChannels;
    found.heldBackHeard =
        std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == PatternSource::kHeldBack; });
    std::size_t at = 0;
    while (at < frames && samples[at * kChannels] == 0) {
        ++at;
    }
    if (at == frames) {
        return found;
    }
    const std::int64_t first = samples[at * kChannels] - 1000;
    found.firstFrame = first;
    for (std::size_t i = at; i < frames; ++i) {
        const std::int64_t frame = first + static_cast<std::int64_t>(i - at);
        if (samples[i * kChannels] != patternLeft(frame) || samples[i * kChannels + 1] != -patternLeft(frame)) {
            break;
        }
        ++found.contiguous;
    }
    return found;
}

const OutputFormat kFormat{kRate, kChannels, SampleFormat::Int16, deviceBufferFrames(kRate)};

// Plays the pattern for 20 pulls, then does as the device does at a stop:
// silence from its next pull, then the drop.
std::optional<UnplayedDrop> playThenDrop(PulseAudioOutput& output, PatternSource& source)
{
    output.open(kFormat, source.callback());
    output.start();
    if (!testing::waitUntil([&] { return source.pulls() >= 20; }))
        return std::nullopt;
    source.silence();
    return output.dropUnplayed();
}

class PulseOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.answering()) {
            dir_.keep();
            FAIL() << "pulseaudio did not start (see its log in " << dir_.path() << "):\n" << server_.log();
        }
    }

    TempDir dir_;
    PrivateSoundServer server_{dir_};
};

TEST_F(PulseOutput, TheServerGetsEveryPulledFrameInOrderAndNoneHeldBack)
{
    MonitorRecording monitor(server_);
    PatternSource source;
    PulseAudioOutput output;
    output.open(kFormat, source.callback());
    // The first pulls wait for frames, as a play's do before its first read.
    source.holdBackFirst(3);
    output.start();
    // A null sink left idle has run ahead by up to its longest latency, so
    // the first request may be taken late: wait for the requests, not a time.
    ASSERT_TRUE(testing::waitUntil([&] { return source.pulls() >= 25; }));
    output.pause();
    output.close();
    const PatternAtMonitor heard = findPattern(monitor.stop());

    EXPECT_EQ(source.heldBack(), 3U);
    EXPECT_FALSE(heard.heldBackHeard) << "a buffer reported as not ready reached the server";
    ASSERT_TRUE(heard.firstFrame.has_value()) << "nothing reached the monitor";
    // The sink takes a new stream by rewinding what it had mixed ahead, and
    // the monitor, already given those frames, does not see them again: the
    // pattern may be heard from a little after its start, but then in order.
    EXPECT_GE(heard.contiguous, kRate / 2) << "a frame was lost, repeated or moved";
}

// A second stream that asks the sink for a latency of a few milliseconds:
// the sink then mixes only that far ahead, so its monitor hears what is
// played almost as it is played, not frames the sink took back later.
class LowLatencyCompanion {
public:
    explicit LowLatencyCompanion(const PrivateSoundServer& server)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, kRate, kChannels};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(5000, &spec));
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream_ = pa_simple_new(server.address().c_str(), "companion", PA_STREAM_PLAYBACK, kSink, "silence", &spec,
                                nullptr, &attributes, &error);
        if (stream_ == nullptr) {
            ADD_FAILURE() << "cannot play the companion: " << pa_strerror(error);
            return;
        }
        writer_ = std::thread([this] {
            const std::vector<std::int16_t> silence(441 * kChannels / 4, 0);
            int writeError = 0;
            while (!stopping_.load()) {
                if (pa_simple_write(stream_, silence.data(), silence.size() * sizeof(std::int16_t), &writeError) < 0) {
                    return;
                }
            }
        });
    }

    ~LowLatencyCompanion()
    {
        stopping_.store(true);
        if (writer_.joinable()) {
            writer_.join();
        }
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
        }
    }

    LowLatencyCompanion(const LowLatencyCompanion&) = delete;
    LowLatencyCompanion& operator=(const LowLatencyCompanion&) = delete;

private:
    pa_simple* stream_ = nullptr;
    std::thread writer_;
    std::atomic<bool> stopping_{false};
};

// A drop replaces what the server holds, from a few milliseconds after the
// frame it is playing, with a fade to silence. The monitor hears the pattern
// unchanged up to the fade, the fade, then nothing, though the server held
// most of a tenth of a second more of the pattern.
TEST_F(PulseOutput, ADropFadesFromJustAfterTheFramePlayedAndSilenceFollows)
{
    const LowLatencyCompanion companion(server_);
    MonitorRecording monitor(server_);
    PatternSource source;
    PulseAudioOutput output;
    const std::optional<UnplayedDrop> drop = playThenDrop(output, source);
    ASSERT_TRUE(drop.has_value()) << "nothing was played and dropped";
    const std::uint64_t atDrop = source.pulls();
    ASSERT_TRUE(testing::waitUntil([&] { return source.pulls() >= atDrop + 10; }));
    output.close();
    const std::vector<std::int16_t> samples = monitor.stop();

    // By the server's own timing, the fade is over this soon after the drop.
    const std::int64_t heardWithinUs = (drop->fadeFrame + drop->fadeFrames - drop->playedFrame) * 1000000 / kRate;
    RecordProperty("heardWithinUs", std::to_string(heardWithinUs));
    EXPECT_GE(drop->fadeFrame, drop->playedFrame);
    EXPECT_LE(heardWithinUs, 30000);
    EXPECT_GT(drop->fadeFrames, 0);

    const PatternAtMonitor heard = findPattern(samples);
    ASSERT_TRUE(heard.firstFrame.has_value()) << "nothing reached the monitor";
    EXPECT_EQ(*heard.firstFrame + heard.contiguous, drop->fadeFrame) << "the pattern did not end where the fade begins";
    std::size_t at = 0;
    while (at < samples.size() / kChannels && samples[at * kChannels] == 0) {
        ++at;
    }
    const std::size_t fadeAt = at + static_cast<std::size_t>(heard.contiguous);
    const auto fadeEnd = fadeAt + static_cast<std::size_t>(drop->fadeFrames);
    ASSERT_LT(fadeEnd * kChannels, samples.size());
    std::int16_t before = patternLeft(drop->fadeFrame - 1);
    for (std::size_t frame = fadeAt; frame < fadeEnd; ++frame) {
        const std::int16_t left = samples[frame * kChannels];
        ASSERT_LT(left, before) << "not fading at frame " << frame;
        ASSERT_EQ(samples[frame * kChannels + 1], -left);
        before = left;
    }
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(fadeEnd * kChannels), samples.end(),
                            [](std::int16_t sample) { return sample == 0; }))
        << "sound after the fade";
}

// A play queued after a drop is written over the silence from the fade's
// end on: the monitor hears the pattern up to the fade, the fade, and at
// once the frames pulled after the drop, every one in order.
TEST_F(PulseOutput, APlayQueuedAfterADropStartsWhereTheFadeEnds)
{
    const LowLatencyCompanion companion(server_);
    MonitorRecording monitor(server_);
    PatternSource source;
    PulseAudioOutput output;
    const std::optional<UnplayedDrop> drop = playThenDrop(output, source);
    ASSERT_TRUE(drop.has_value()) << "nothing was played and dropped";
    // Queued at once, as a step queues its play, normally well within the
    // margin the drop left; its first pull waits for the play's frames, as a
    // device's does before the reader has them.
    source.holdBackFirst(source.heldBack() + 2);
    std::int64_t resumedAt = -1;
    output.queueAfterDrop([&] { resumedAt = source.resume(); });
    const std::uint64_t atQueue = source.pulls();
    ASSERT_TRUE(testing::waitUntil([&] { return source.pulls() >= atQueue + 30; }));
    output.close();
    const std::vector<std::int16_t> samples = monitor.stop();

    const PatternAtMonitor before = findPattern(samples);
    ASSERT_TRUE(before.firstFrame.has_value()) << "nothing reached the monitor";
    EXPECT_FALSE(before.heldBackHeard) << "a buffer reported as not ready reached the server";
    ASSERT_EQ(*before.firstFrame + before.contiguous, drop->fadeFrame)
        << "the pattern did not end where the fade begins";
    std::size_t at = 0;
    while (at < samples.size() / kChannels && samples[at * kChannels] == 0) {
        ++at;
    }
    const std::size_t resumeAt = at + static_cast<std::size_t>(before.contiguous + drop->fadeFrames);
    ASSERT_LT(resumeAt * kChannels, samples.size());
    // The fade's last frame is silence; the next one is the new play's first.
    EXPECT_EQ(samples[(resumeAt - 1) * kChannels], 0);
    const std::vector<std::int16_t> after(samples.begin() + static_cast<std::ptrdiff_t>(resumeAt * kChannels),
                                          samples.end());
    const PatternAtMonitor resumed = findPattern(after);
    ASSERT_TRUE(resumed.firstFrame.has_value()) << "nothing after the fade";
    // Right after the fade where the play came within the drop's margin; a
    // machine too busy for that (the server played on past the margin
    // meanwhile) gives the silence it played first, never a frame out of
    // place. How soon it sounds is the benchmark's to measure.
    EXPECT_TRUE(after[0] == patternLeft(resumedAt) || after[0] == 0)
        << "what follows the fade is neither the new play's first frame nor silence";
    EXPECT_EQ(*resumed.firstFrame, resumedAt) << "the first frame heard after the fade is not the new play's first";
    EXPECT_GE(resumed.contiguous, kRate / 10) << "a frame of the new play was lost, repeated or moved";
}

TEST_F(PulseOutput, PauseStopsTheCallbackAndStartResumesIt)
{
    PatternSource source;
    PulseAudioOutput output;
    output.open(kFormat, source.callback());
    EXPECT_EQ(source.pulls(), 0U) << "pulled before start()";
    output.start();
    ASSERT_TRUE(testing::waitUntil([&] { return source.pulls() >= 3; }));

    output.pause();
    const std::uint64_t atPause = source.pulls();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(source.pulls(), atPause) << "pulled while paused";

    output.start();
    EXPECT_TRUE(testing::waitUntil([&] { return source.pulls() > atPause; })) << "no pull after start()";
    output.close();
    const std::uint64_t atClose = source.pulls();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source.pulls(), atClose) << "pulled after close()";
}

TEST_F(PulseOutput, AfterACallbackStalledLongerThanTheBufferTheStreamGoesOn)
{
    PatternSource source;
    PulseAudioOutput output;
    output.open(kFormat, source.callback());
    output.start();
    ASSERT_TRUE(testing::waitUntil([&] { return source.pulls() >= 3; }));
    source.stallOnce();
    std::this_thread::sleep_for(400ms);
    const std::uint64_t afterStall = source.pulls();
    EXPECT_TRUE(testing::waitUntil([&] { return source.pulls() >= afterStall + 5; }, 2s))
        << "the server asked for nothing more after an underrun";
    output.close();
}

TEST_F(PulseOutput, AServerThatGoesAwayLosesTheOutput)
{
    PatternSource source;
    PulseAudioOutput output;
    output.open(kFormat, source.callback());
    output.start();
    EXPECT_FALSE(output.isLost());
    server_.stop();
    EXPECT_TRUE(testing::waitUntil([&] { return output.isLost(); }, 5s));
    EXPECT_EQ(output.lostReason(), "the sound server stopped or ended the stream");
    output.close();
}

// Which output the program's own choice ends in: PulseAudio when a server
// answers, unless SDL is told to use another driver.
TEST_F(PulseOutput, TheSystemOutputPlaysThroughTheServerUnlessSdlIsToldOtherwise)
{
    struct Case {
        const char* sdlDriver; // nullptr: not set
        bool heardAtMonitor;
    };
    const Case cases[] = {{nullptr, true}, {"pulseaudio", true}, {"dummy", false}};
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::optional<std::string> savedDriver = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        if (c.sdlDriver == nullptr) {
            ::unsetenv("SDL_AUDIODRIVER");
        } else {
            ::setenv("SDL_AUDIODRIVER", c.sdlDriver, 1);
        }
        MonitorRecording monitor(server_);
        PatternSource source;
        {
            std::unique_ptr<AudioOutput> output = makeSystemAudioOutput();
            output->open(kFormat, source.callback());
            output->start();
            ASSERT_TRUE(testing::waitUntil([&] { return source.pulls() >= 10; }));
            output->pause();
            output->close();
        }
        const PatternAtMonitor heard = findPattern(monitor.stop());
        EXPECT_EQ(heard.firstFrame.has_value(), c.heardAtMonitor)
            << "SDL_AUDIODRIVER=" << (c.sdlDriver ? c.sdlDriver : "(unset)");
    }
    if (savedDriver) {
        ::setenv("SDL_AUDIODRIVER", savedDriver->c_str(), 1);
    } else {
        ::unsetenv("SDL_AUDIODRIVER");
    }
}

TEST(PulseOutputWithoutServer, SaysSoSoThatAnotherOutputCanPlay)
{
    TempDir dir;
    const std::string nowhere = "unix:" + dir.file("no-server");
    ::setenv("PULSE_SERVER", nowhere.c_str(), 1);
    struct Case {
        const char* what;
        OutputFormat format;
    };
    const Case cases[] = {
        {"no server", kFormat},
        {"a rate beyond the protocol's", {768000, kChannels, SampleFormat::Int16, 16384}},
    };
    for (const Case& c : cases) {
        PatternSource source;
        PulseAudioOutput output;
        EXPECT_THROW(output.open(c.format, source.callback()), NoSoundServer) << c.what;
        EXPECT_FALSE(output.isLost()) << c.what;
    }
    ::unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace hollisk::audio
