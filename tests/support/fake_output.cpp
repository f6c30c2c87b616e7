/*
 * Plays the part of a sound output with no device behind it, and records what the device code asks
 * of it. The factory hands out outputs that share one state with the fake, which is how a test
 * scripts failures and reads counts after the output has passed to its owner. An open stores the
 * callback for the test's own pulls or starts a thread that runs it. Either way callbacks run only
 * between start and pause, and not once the output is lost.
 */
#include "tests/support/fake_output.h"

#include "platform/audio/wave_audio_device.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

namespace hollisk::audio::testing {

// What the fake and its outputs share. Whatever the output's own thread
// reads or stores is atomic; the rest is touched on the thread that drives
// the device alone.
struct FakeOutput::State {
    Puller puller = Puller::Test;
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
    std::atomic<bool> lost{false};
    std::atomic<int> opens{0};
    std::atomic<int> starts{0};
    std::atomic<std::uint64_t> pulls{0};
    bool lastPullReady = true;
    bool dropsUnplayed = false;
    int drops = 0;
    // Used up by the open() that throws it, so the open after that succeeds.
    std::string failure;
    // Written before `lost` is set, so whoever sees the loss finds its reason.
    std::string lostReason;
    OutputFormat format;
    AudioOutput::PullCallback callback; // Puller::Test only
};

class FakeOutput::Output final : public AudioOutput {
public:
    explicit Output(std::shared_ptr<State> state) : state_(std::move(state)) { }
    // The own thread must be joined before `thread_` goes: destroying a joinable std::thread ends
    // the program.
    ~Output() override { close(); }

    void open(const OutputFormat& format, PullCallback pull) override
    {
        // A reopened output starts from the closed state, so a refused open leaves it closed and
        // is not counted in `opens`.
        close();
        if (!state_->failure.empty()) {
            const std::string reason = std::exchange(state_->failure, std::string());
            throw AudioError("No sound output is available: " + reason);
        }
        ++state_->opens;
        open_ = true;
        state_->lost = false;
        state_->format = format;
        state_->open = true;
        if (state_->puller == Puller::Test) {
            state_->callback = std::move(pull);
        } else {
            // The format must be stored by now, as the thread's buffer is sized from it.
            runOwnThread(std::move(pull));
        }
    }
    void start() override
    {
        const std::lock_guard lock(calling_);
        // Counts changes from paused to started: two calls in a row add one.
        if (!state_->started.exchange(true)) {
            ++state_->starts;
        }
    }
    void pause() override
    {
        // Waits for a callback under way, so none runs once pause() has returned. The callback
        // itself must not call start() or pause(), as this mutex is not recursive.
        const std::lock_guard lock(calling_);
        state_->started = false;
    }
    void close() override
    {
        // An output already closed leaves the shared state alone, which may by now belong to a
        // later output of the same fake.
        if (!open_) {
            return;
        }
        open_ = false;
        if (thread_.joinable()) {
            {
                // The lock is released before the join; the thread needs it to see `closing_`, and
                // holding it here would hang both.
                const std::lock_guard lock(calling_);
                closing_ = true;
            }
            thread_.join();
        }
        state_->callback = nullptr;
        state_->started = false;
        state_->lost = false;
        state_->open = false;
    }
    bool isLost() const override { return open_ && state_->lost; }
    std::string lostReason() const override { return state_->lostReason; }
    std::optional<UnplayedDrop> dropUnplayed() override
    {
        ++state_->drops;
        return state_->dropsUnplayed ? std::optional(UnplayedDrop{}) : std::nullopt;
    }

private:
    void runOwnThread(PullCallback pull)
    {
        // For 512 frames of stereo, 2048 bytes with Int16 and 4096 with the 4-byte formats.
        const std::size_t bytes = static_cast<std::size_t>(state_->format.bufferFrames * state_->format.channels) *
            (state_->format.sampleFormat == SampleFormat::Int16 ? 2U : 4U);
        // Needs no lock, as the thread does not exist yet. Without it a reopened output's thread
        // would return at once.
        closing_ = false;
        thread_ = std::thread([this, bytes, pull = std::move(pull)] {
            std::vector<std::byte> buffer(bytes);
            while (true) {
                {
                    const std::lock_guard lock(calling_);
                    if (closing_) {
                        return;
                    }
                    if (state_->started && !state_->lost) {
                        pull(buffer);
                        ++state_->pulls;
                    }
                }
                // Outside the lock, so that start(), pause() and close() get a chance to take it.
                std::this_thread::yield();
            }
        });
    }

    std::shared_ptr<State> state_;
    bool open_ = false; // this output, whatever a later one of the same fake does
    std::mutex calling_; // held around each callback of the own thread, as SDL holds its own
    bool closing_ = false;
    std::thread thread_;
};

FakeOutput::FakeOutput(Puller puller) : state_(std::make_shared<State>()) { state_->puller = puller; }
FakeOutput::~FakeOutput() = default;

AudioOutputFactory FakeOutput::factory()
{
    // Captures the state and not the fake, so the factory too may outlive it.
    return [state = state_] { return std::make_unique<Output>(state); };
}

bool FakeOutput::isOpen() const { return state_->open; }
bool FakeOutput::isStarted() const { return state_->started; }
int FakeOutput::opens() const { return state_->opens; }
int FakeOutput::starts() const { return state_->starts; }
std::uint64_t FakeOutput::pulls() const { return state_->pulls; }
bool FakeOutput::lastPullReady() const { return state_->lastPullReady; }
const OutputFormat& FakeOutput::format() const { return state_->format; }
void FakeOutput::failNextOpen(std::string reason) { state_->failure = std::move(reason); }
void FakeOutput::dropUnplayedFrames() { state_->dropsUnplayed = true; }
int FakeOutput::drops() const { return state_->drops; }

// Takes no lock: a callback the own thread has already begun still finishes.
void FakeOutput::lose(std::string reason)
{
    state_->lostReason = std::move(reason);
    state_->lost = true;
}

template <typename Sample> std::vector<Sample> FakeOutput::pull(std::int64_t frames)
{
    State& state = *state_;
    if (frames == 0) {
        frames = state.format.bufferFrames;
    }
    // What an output plays before and between callbacks is never the
    // recording: start from a value that the callback must overwrite.
    std::vector<Sample> buffer(static_cast<std::size_t>(frames * state.format.channels), Sample{77});
    // `callback` is empty with Puller::OwnThread, so pull() then returns silence and changes
    // neither count nor answer.
    if (state.open && state.started && !state.lost && state.callback) {
        state.lastPullReady = state.callback(std::as_writable_bytes(std::span<Sample>(buffer)));
        ++state.pulls;
    } else {
        std::fill(buffer.begin(), buffer.end(), Sample{});
    }
    return buffer;
}

// The template's body is in this file only, so a test can pull just the sample types named here.
template std::vector<std::int16_t> FakeOutput::pull<std::int16_t>(std::int64_t);
template std::vector<std::int32_t> FakeOutput::pull<std::int32_t>(std::int64_t);
template std::vector<float> FakeOutput::pull<float>(std::int64_t);

} // namespace hollisk::audio::testing
