#pragma once

#include "platform/speech/draft.h"

#include <filesystem>
#include <optional>
#include <string>

namespace hollisk::speech {

// Finished drafts kept under the user's cache folder
// ($XDG_CACHE_HOME/hollisk/drafts, else ~/.cache/hollisk/drafts), one JSON
// file of segments and word timings for each recording and model, so that a
// recording opened again shows its draft at once. A recording is known by
// the key its place is remembered under (its path, size and modification
// time): a file written again is another recording.
class DraftCache {
public:
    explicit DraftCache(std::filesystem::path folder) : folder_(std::move(folder)) { }
    static std::filesystem::path defaultFolder();

    // The draft made of the recording with the model; nothing when there is
    // none, or the file is damaged or belongs to another.
    std::optional<Draft> find(const std::string& recordingKey, const std::string& model) const;
    // Keeps a finished draft, written aside and renamed into place. Throws
    // std::runtime_error when the folder cannot be written.
    void store(const std::string& recordingKey, const Draft& draft) const;

    std::filesystem::path fileFor(const std::string& recordingKey, const std::string& model) const;

private:
    std::filesystem::path folder_;
};

// The draft as JSON, and back (nothing for text that is not a draft).
std::string draftToJson(const Draft& draft);
std::optional<Draft> draftFromJson(const std::string& text);

} // namespace hollisk::speech
