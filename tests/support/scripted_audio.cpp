/*
 * Plays recordings without sound, with time counted in mode queries rather than by a clock.
 * Opening a path that has been given a length yields a device, and what is done to that device
 * goes into the service's one log, while the test's hooks run inside the device's own calls. A
 * device refers back to its service, which must therefore outlive it.
 */
#include "tests/support/scripted_audio.h"

namespace hollisk::testing {

class ScriptedDevice : public audio::WaveAudioDevice {
public:
    ScriptedDevice(ScriptedAudioService& service, std::string path, std::int64_t lengthMs)
        : service_(service), path_(std::move(path)), lengthMs_(lengthMs)
    {
        service_.log.opened.push_back(path_);
    }
    ~ScriptedDevice() override { service_.log.closed.push_back(path_); }

    std::int64_t lengthMs() const override { return lengthMs_; }

    bool isPlaying() const override
    {
        const int query = ++service_.log.modeQueries;
        // Runs before the countdown, so a stop made here keeps this query from ending the play and
        // calling the handler.
        if (service_.OnModeQuery)
            service_.OnModeQuery(query);
        // With two busy queries, the first answers true; the second moves the position to the end,
        // calls the handler and answers false. The count is read again afterwards, so a play
        // started by the handler makes this query answer true.
        if (busyLeft_ > 0 && --busyLeft_ == 0) {
            positionMs_ = endMs_;
            if (handler_)
                handler_();
        }
        return busyLeft_ > 0;
    }

    std::int64_t positionMs() const override { return positionMs_; }

    void play(std::int64_t fromMs, std::int64_t toMs) override
    {
        // Thrown before anything is logged or changed, so a refused play leaves no trace.
        if (service_.refuseOutput_)
            throw audio::AudioError("No sound output is available: scripted refusal");
        service_.log.plays.push_back({path_, fromMs, toMs});
        positionMs_ = fromMs;
        endMs_ = toMs;
        // An empty or reversed range is logged but never busy, so its end is not announced.
        busyLeft_ = toMs > fromMs ? service_.busyQueries_ : 0;
        if (service_.OnPlay)
            service_.OnPlay(static_cast<int>(service_.log.plays.size()));
    }

    void stop() override
    {
        busyLeft_ = 0;
        ++service_.log.stops;
    }
    void releaseOutput() override { ++service_.log.outputReleases; }
    void setSpeed(int percent) override { service_.log.speeds.push_back(percent); }
    void setListeningAids(const audio::ListeningAids& aids) override { service_.log.aids.push_back(aids); }
    void setPlayEndedHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    ScriptedAudioService& service_;
    std::string path_;
    std::int64_t lengthMs_;
    mutable int busyLeft_ = 0;
    mutable std::int64_t positionMs_ = 0;
    std::int64_t endMs_ = 0;
    std::function<void()> handler_;
};

std::unique_ptr<audio::WaveAudioDevice> ScriptedAudioService::open(const std::string& path)
{
    const auto found = lengths_.find(path);
    if (found == lengths_.end())
        throw audio::AudioError("The file \"" + path + "\" does not exist");
    return std::make_unique<ScriptedDevice>(*this, path, found->second);
}

} // namespace hollisk::testing
