#pragma once

#include "platform/audio/wave_audio_device.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hollisk::testing {

// What the scripted sound service saw, shared by all its devices.
struct AudioLog {
    struct Play {
        std::string file;
        std::int64_t fromMs;
        std::int64_t toMs;
    };
    std::vector<Play> plays;
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    int modeQueries = 0;
    int stops = 0;
    int outputReleases = 0;
    std::vector<int> speeds; // every speed set on a device, in hundredths
    std::vector<audio::ListeningAids> aids; // every setting of the aids on a device
};

// A sound service without sound: recordings are names with a length, each
// play sounds for a set number of mode queries, and a test can act at any
// play or mode query.
class ScriptedAudioService : public audio::WaveAudioService {
public:
    void AddRecording(const std::string& path, std::int64_t lengthMs) { lengths_[path] = lengthMs; }
    void RefuseOutput(bool refuse) { refuseOutput_ = refuse; }
    // How many mode queries a play stays busy for.
    void SetBusyQueries(int queries) { busyQueries_ = queries; }
    // Called after each play is taken, with its number counted from 1.
    std::function<void(int play)> OnPlay;
    // Called at each mode query, with its number counted from 1.
    std::function<void(int query)> OnModeQuery;

    AudioLog log;

    std::unique_ptr<audio::WaveAudioDevice> open(const std::string& path) override;

private:
    friend class ScriptedDevice;
    std::map<std::string, std::int64_t> lengths_;
    bool refuseOutput_ = false;
    int busyQueries_ = 2;
};

} // namespace hollisk::testing
