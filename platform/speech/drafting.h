#pragma once

#include "platform/hub/hub_client.h"
#include "platform/speech/draft.h"
#include "platform/speech/transcriber.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace hollisk::speech {

// The name a draft made with the model the user asked for is known by, in
// the draft cache and in the draft itself: a folder's full path, or the
// hub's repository ("base" is "openai/whisper-base"). Looks at the disk for
// a folder.
std::string modelKey(const std::string& requested);

// Threads for the model's arithmetic: all cores but one, so that the machine,
// and the recording playing, keep one for themselves.
int draftingThreads();

// How many bytes of the model's weights are still to come from the hub
// before it can draft: 0 for a folder, or a model the hub's cache holds;
// -1 when the hub does not say. Asks the hub (one request, no download);
// throws hub::HubError when it cannot be had, as fetching would.
std::int64_t modelDownloadBytes(const std::string& requested, const hub::HubClient& hub);

// How far a draft has come: the model's files arriving, then the recording
// drafted, with the segments written since the last call.
struct DraftingProgress {
    enum class Stage { Fetching, Drafting };
    Stage stage = Stage::Fetching;
    std::string file; // the file arriving, while fetching
    double done = 0; // bytes, or seconds of the recording
    double total = 0;
    std::span<const DraftSegment> added;
};
using DraftingProgressFunction = std::function<void(const DraftingProgress&)>;

// Drafts `audio` with the model the user asked for by name or folder:
// fetches what the hub's cache lacks, loads the model onto `threads`
// threads and reads the audio to its end, or until `stop` is raised. The
// draft is named by modelKey(). Throws hub::HubError or std::runtime_error
// with one sentence for the user.
Draft draftRecording(SpeechAudio& audio, const std::string& requested, const TranscribeOptions& options, int threads,
                     const hub::HubClient& hub, const DraftingProgressFunction& progress = {},
                     const std::atomic<bool>* stop = nullptr);

} // namespace hollisk::speech
