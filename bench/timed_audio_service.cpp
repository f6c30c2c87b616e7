/*
 * Opens streaming devices on the system output and times them at both ends. The wrapper around the
 * device notes play requests and the first reading that finds each ended, while the wrapper around
 * the output notes the first sound. Devices opened by one service write to the same record, so the
 * service must outlive them.
 */
#include "bench/timed_audio_service.h"

#include "platform/audio/output/system_audio_output.h"
#include "platform/audio/stream/streaming_wave_device.h"

namespace hollisk::bench {

namespace {

class TimedDevice : public audio::WaveAudioDevice {
public:
    TimedDevice(std::unique_ptr<audio::WaveAudioDevice> device, TimedAudioService::Record& record)
        : device_(std::move(device)), record_(record)
    {
    }

    std::int64_t lengthMs() const override { return device_->lengthMs(); }
    bool isPlaying() const override
    {
        const bool playing = device_->isPlaying();
        ++record_.modeReadings;
        // Notes one stop per play at most: after two plays and one stop, 1 < 2 adds a time, and
        // further idle readings find 2 < 2 and add nothing.
        if (!playing && record_.stoppedSeen.size() < record_.playRequested.size())
            record_.stoppedSeen.push_back(TimedAudioService::Clock::now());
        return playing;
    }
    std::int64_t positionMs() const override { return device_->positionMs(); }
    void play(std::int64_t fromMs, std::int64_t toMs) override
    {
        record_.playsMs.emplace_back(fromMs, toMs);
        // Taken before the call, so the time play() itself needs counts towards the delay.
        record_.playRequested.push_back(TimedAudioService::Clock::now());
        device_->play(fromMs, toMs);
    }
    void stop() override { device_->stop(); }
    void releaseOutput() override { device_->releaseOutput(); }
    void setSpeed(int percent) override { device_->setSpeed(percent); }
    void setPlayEndedHandler(std::function<void()> handler) override
    {
        device_->setPlayEndedHandler(std::move(handler));
    }

private:
    std::unique_ptr<audio::WaveAudioDevice> device_;
    TimedAudioService::Record& record_;
};

} // namespace

std::unique_ptr<audio::WaveAudioDevice> TimedAudioService::open(const std::string& path)
{
    // The same device the system service opens, over the system output, timed.
    auto makeOutput = [firstSound = firstSound] {
        // Each output made here reports into the same firstSound.
        return std::make_unique<TimedAudioOutput>(audio::makeSystemAudioOutput(), firstSound);
    };
    return std::make_unique<TimedDevice>(audio::openStreamingWaveDevice(path, makeOutput), record);
}

} // namespace hollisk::bench
