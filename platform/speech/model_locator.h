#pragma once

#include "platform/hub/hub_client.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace hollisk::speech {

// The model drafts are made with when none is chosen: on two cores base
// drafts at about ten times real time with a third of tiny's errors, where
// small, with fewer errors still, is three times slower and three times
// larger (docs/drafting.md has the measurements).
inline constexpr std::string_view DefaultModel = "openai/whisper-base";

// The hub's name for what the user wrote: "tiny", "base.en" and the other
// short names stand for OpenAI's checkpoints ("openai/whisper-tiny"); any
// other name is taken as it is.
std::string modelRepo(std::string_view name);

// True when `name` is a folder (it holds a '/' that is not a repository
// name's, or it exists), not a name on the hub.
bool isModelFolder(const std::string& name);

// The folder holding a checkpoint's files: `name` itself when it is a
// folder, else the snapshot in the hub's cache, fetching what is missing.
// Throws hub::HubError, or std::runtime_error for a folder without a model.
std::filesystem::path locateModel(const std::string& name, const hub::HubClient& hub,
                                  const hub::FetchProgressFunction& progress = {},
                                  const std::atomic<bool>* stop = nullptr);

} // namespace hollisk::speech
