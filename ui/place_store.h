#pragma once

#include "platform/forms/system_file_name.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace hollisk::ui {

class SettingsFile;

// Which recording a file is: the same path, size and modification time make
// the same recording; a file written again is another one.
struct RecordingIdentity {
    QString canonicalPath;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;

    // A name for it that fits in a settings key.
    QString Key() const;
    bool operator==(const RecordingIdentity&) const = default;
};

// The identity of the file at `path`; nothing when it cannot be looked at.
std::optional<RecordingIdentity> IdentifyRecording(const forms::SystemFileName& path);

// Where the user stopped in each recording, kept in the settings file under
// "Resume/Places" for the last Capacity recordings stopped in.
class PlaceStore {
public:
    static constexpr int Capacity = 500;

    // A file that holds more (written by hand, or by another program) is cut
    // down to the Capacity stopped in last here, once, so that each run's
    // end has at most one to let go.
    explicit PlaceStore(SettingsFile& file);

    // The second the start selector stood at when the user last stopped.
    std::optional<int> PlaceOf(const RecordingIdentity& recording) const;
    // Keeps `second` for the recording, stopped at `stoppedAtMs` (ms since
    // the epoch); beyond Capacity the recording stopped in longest ago goes.
    void Remember(const RecordingIdentity& recording, int second, std::int64_t stoppedAtMs);
    void ForgetAll();
    int Count() const;

private:
    // Lets the recordings stopped in longest ago go, beyond Capacity; the one
    // named `kept` stays, whatever the clock said before.
    void keepTheLatest(const QString& kept);

    SettingsFile& file_;
};

} // namespace hollisk::ui
