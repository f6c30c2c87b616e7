/*
 * Turns what the user wrote as a model name into a folder of checkpoint files. locateModel first
 * asks isModelFolder whether the text means a local folder, which is only checked for its files
 * and never fetched into; otherwise modelRepo gives the repository name and each file goes through
 * the hub client. The small files come before the weights, and one set of tokenizer files is
 * enough.
 */
#include "platform/speech/model_locator.h"

#include <array>
#include <stdexcept>
#include <system_error>

namespace hollisk::speech {
namespace {

constexpr std::array ShortNames{"tiny",      "tiny.en", "base",     "base.en",  "small",          "small.en", "medium",
                                "medium.en", "large",   "large-v2", "large-v3", "large-v3-turbo", "turbo"};

bool hasModel(const std::filesystem::path& folder)
{
    // The error_code overloads report failure as false, so a folder that cannot be examined counts
    // as one without a model instead of throwing a filesystem error.
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "config.json", error) &&
        std::filesystem::is_regular_file(folder / "model.safetensors", error) &&
        (std::filesystem::is_regular_file(folder / "vocab.json", error) ||
         std::filesystem::is_regular_file(folder / "tokenizer.json", error));
}

// Fetches a file the model may lack: a hub without it is no failure.
void fetchOptional(const hub::HubClient& hub, const std::string& repo, const char* file,
                   const hub::FetchProgressFunction& progress, const std::atomic<bool>* stop)
{
    try {
        hub.fetch(repo, file, "main", progress, stop);
    } catch (const hub::HubError& error) {
        if (error.kind() != hub::HubError::Kind::Missing && error.kind() != hub::HubError::Kind::Offline)
            throw;
    }
}

} // namespace

std::string modelRepo(std::string_view name)
{
    // The match is exact, so "base.en" becomes "openai/whisper-base.en", while "turbo" maps to a
    // full name of its own, the same one "large-v3-turbo" reaches.
    for (const char* shortName : ShortNames) {
        if (name == shortName)
            return std::string(name == "turbo" ? "openai/whisper-large-v3-turbo" : "openai/whisper-") +
                (name == "turbo" ? "" : std::string(name));
    }
    return std::string(name);
}

bool isModelFolder(const std::string& name)
{
    std::error_code error;
    if (std::filesystem::is_directory(name, error))
        return true;
    // An existing directory has already won, even one called "tiny". Here a path-like start, or
    // text that cannot be a repository name, is taken as a folder so that it never reaches the
    // hub.
    return name.starts_with('/') || name.starts_with("./") || name.starts_with("../") || name.starts_with('~') ||
        !hub::isValidRepoId(modelRepo(name));
}

std::filesystem::path locateModel(const std::string& name, const hub::HubClient& hub,
                                  const hub::FetchProgressFunction& progress, const std::atomic<bool>* stop)
{
    if (isModelFolder(name)) {
        if (!hasModel(name))
            throw std::runtime_error("The folder " + name +
                                     " holds no Whisper model (config.json, model.safetensors and vocab.json).");
        return name;
    }
    const std::string repo = modelRepo(name);
    // The small files first: a wrong name is told before the weights move.
    const std::filesystem::path config = hub.fetch(repo, "config.json", "main", progress, stop);
    fetchOptional(hub, repo, "generation_config.json", progress, stop);
    fetchOptional(hub, repo, "preprocessor_config.json", progress, stop);
    try {
        hub.fetch(repo, "vocab.json", "main", progress, stop);
        // Added tokens are wanted only beside vocab.json. A missing one is swallowed inside the
        // call, so it does not trigger the fallback below.
        fetchOptional(hub, repo, "added_tokens.json", progress, stop);
    } catch (const hub::HubError& error) {
        if (error.kind() != hub::HubError::Kind::Missing && error.kind() != hub::HubError::Kind::Offline)
            throw;
        // The last chance for a tokenizer: an error from this fetch reaches the caller.
        hub.fetch(repo, "tokenizer.json", "main", progress, stop);
    }
    hub.fetch(repo, "model.safetensors", "main", progress, stop);
    return config.parent_path();
}

} // namespace hollisk::speech
