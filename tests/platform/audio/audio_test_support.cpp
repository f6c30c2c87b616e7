#include "audio_test_support.h"

#include "platform/audio/wave_audio_device.h"

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace hollisk::audio::testing {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hollisk-audio-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    if (kept_) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

SNDFILE* openForWriting(const std::string& path, const WavShape& shape)
{
    SF_INFO info{};
    info.format = shape.format;
    info.channels = shape.channels;
    info.samplerate = shape.sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write fixture " + path + ": " + sf_strerror(nullptr));
    }
    return file;
}

} // namespace

double busySignal(std::int64_t frame, int channel)
{
    const auto phase = static_cast<double>(frame) * (channel == 0 ? 0.031 : 0.047);
    return 0.6 * std::sin(phase) + 0.3 * std::sin(phase * 7.3 + channel);
}

void writeRecording(const std::string& path, const WavShape& shape, std::int64_t frames, const Signal& signal)
{
    SNDFILE* file = openForWriting(path, shape);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto channels = static_cast<std::size_t>(shape.channels);
    std::vector<double> block;
    constexpr std::int64_t kBlockFrames = 4096;
    for (std::int64_t start = 0; start < frames; start += kBlockFrames) {
        const std::int64_t count = std::min(kBlockFrames, frames - start);
        block.assign(static_cast<std::size_t>(count) * channels, 0.0);
        for (std::int64_t frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < shape.channels; ++channel) {
                block[static_cast<std::size_t>(frame) * channels + static_cast<std::size_t>(channel)] =
                    signal(start + frame, channel);
            }
        }
        sf_writef_double(file, block.data(), count);
    }
    sf_close(file);
}

void writeRecording16(const std::string& path, int channels, int sampleRate, const std::vector<std::int16_t>& samples)
{
    SNDFILE* file = openForWriting(path, WavShape{SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, sampleRate});
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

namespace {

sf_count_t readFrames(SNDFILE* file, std::int16_t* out, sf_count_t frames) { return sf_readf_short(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, std::int32_t* out, sf_count_t frames) { return sf_readf_int(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }

} // namespace

template <typename Sample> std::vector<Sample> decodeRecording(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot read fixture " + path);
    }
    std::vector<Sample> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = readFrames(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<std::size_t>(got * info.channels));
    return samples;
}

template std::vector<std::int16_t> decodeRecording<std::int16_t>(const std::string&);
template std::vector<std::int32_t> decodeRecording<std::int32_t>(const std::string&);
template std::vector<float> decodeRecording<float>(const std::string&);

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class FakeOutput::Output final : public AudioOutput {
public:
    explicit Output(FakeOutput& state) : state_(state) { }
    ~Output() override { close(); }

    void open(const OutputFormat& format, PullCallback pull) override
    {
        if (!state_.failure_.empty()) {
            const std::string reason = std::exchange(state_.failure_, std::string());
            throw AudioError("No sound output is available: " + reason);
        }
        ++state_.opens_;
        state_.open_ = true;
        state_.format_ = format;
        state_.callback_ = std::move(pull);
    }
    void start() override
    {
        if (!state_.started_) {
            ++state_.starts_;
        }
        state_.started_ = true;
    }
    void pause() override { state_.started_ = false; }
    void close() override
    {
        if (state_.open_) {
            state_.open_ = false;
            state_.started_ = false;
            state_.callback_ = nullptr;
            state_.lostReason_.clear();
        }
    }
    bool isLost() const override { return state_.open_ && !state_.lostReason_.empty(); }
    std::string lostReason() const override { return state_.lostReason_; }
    std::optional<UnplayedDrop> dropUnplayed() override
    {
        ++state_.drops_;
        return state_.dropsUnplayed_ ? std::optional(UnplayedDrop{}) : std::nullopt;
    }

private:
    FakeOutput& state_;
};

AudioOutputFactory FakeOutput::factory()
{
    return [this] { return std::make_unique<Output>(*this); };
}

template <typename Sample> std::vector<Sample> FakeOutput::pull(std::int64_t frames)
{
    if (frames == 0) {
        frames = format_.bufferFrames;
    }
    // What an output plays before and between callbacks is never the
    // recording: start from a value that the callback must overwrite.
    std::vector<Sample> buffer(static_cast<std::size_t>(frames * format_.channels), Sample{77});
    if (open_ && started_ && lostReason_.empty()) {
        lastPullReady_ = callback_(std::as_writable_bytes(std::span<Sample>(buffer)));
    } else {
        std::fill(buffer.begin(), buffer.end(), Sample{});
    }
    return buffer;
}

template std::vector<std::int16_t> FakeOutput::pull<std::int16_t>(std::int64_t);
template std::vector<std::int32_t> FakeOutput::pull<std::int32_t>(std::int64_t);
template std::vector<float> FakeOutput::pull<float>(std::int64_t);

struct ThreadedFakeOutput::State {
    std::atomic<int> opens{0};
    std::atomic<bool> open{false};
    std::atomic<std::uint64_t> pulls{0};
    std::atomic<bool> lost{false};
};

class ThreadedFakeOutput::Output final : public AudioOutput {
public:
    explicit Output(std::shared_ptr<State> state) : state_(std::move(state)) { }
    ~Output() override { close(); }

    void open(const OutputFormat& format, PullCallback pull) override
    {
        close();
        state_->lost = false;
        ++state_->opens;
        const std::size_t bytes = static_cast<std::size_t>(format.bufferFrames * format.channels) *
            (format.sampleFormat == SampleFormat::Int16 ? 2u : 4u);
        closing_ = false;
        state_->open = true;
        thread_ = std::thread([this, bytes, pull = std::move(pull)] {
            std::vector<std::byte> buffer(bytes);
            while (true) {
                {
                    const std::lock_guard lock(mutex_);
                    if (closing_) {
                        return;
                    }
                    if (started_ && !state_->lost) {
                        pull(buffer);
                        ++state_->pulls;
                    }
                }
                std::this_thread::yield();
            }
        });
    }
    void start() override
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    void pause() override
    {
        const std::lock_guard lock(mutex_);
        started_ = false;
    }
    void close() override
    {
        if (!thread_.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        thread_.join();
        state_->open = false;
    }
    bool isLost() const override { return thread_.joinable() && state_->lost; }
    std::string lostReason() const override { return "the fake device was unplugged"; }

private:
    std::shared_ptr<State> state_;
    std::mutex mutex_; // held around each callback, as SDL holds its own
    bool started_ = false;
    bool closing_ = false;
    std::thread thread_;
};

ThreadedFakeOutput::ThreadedFakeOutput() : state_(std::make_shared<State>()) { }
ThreadedFakeOutput::~ThreadedFakeOutput() = default;

AudioOutputFactory ThreadedFakeOutput::factory()
{
    return [state = state_] { return std::make_unique<Output>(state); };
}

int ThreadedFakeOutput::opens() const { return state_->opens; }
bool ThreadedFakeOutput::isOpen() const { return state_->open; }
std::uint64_t ThreadedFakeOutput::pulls() const { return state_->pulls; }
void ThreadedFakeOutput::lose() { state_->lost = true; }

} // namespace hollisk::audio::testing
