#pragma once

#include "platform/hub/hub_cache.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hollisk::hub {

// Why a file could not be had; the text is one sentence for the user.
class HubError : public std::runtime_error {
public:
    enum class Kind {
        Missing, // no such repository or file (or one the token does not open)
        Unreachable, // the hub could not be reached, or stopped answering
        Offline, // offline, and the cache does not hold it
        Damaged, // what came does not match the hub's hash
        Stopped, // the stop flag was raised
        Local, // the cache folder cannot be written
    };
    HubError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) { }
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// What the hub says of a file before it is fetched.
struct RemoteFile {
    std::string commit; // the commit the revision stands at
    std::string etag; // the file's hash: sha256 for large files, git's sha1 for small ones
    std::int64_t size = -1;
    std::string url; // where its bytes come from (the hub, or the store it sends to)
};

struct FetchProgress {
    std::string file;
    std::int64_t done = 0; // bytes, counting what an earlier try left
    std::int64_t total = -1;
};
using FetchProgressFunction = std::function<void(const FetchProgress&)>;

// Fetches files of model repositories from the hub into its own cache
// layout (see RepoCache), as huggingface_hub does: a file another tool
// fetched is used as it is, and a file fetched here is found by the others.
// A download broken off resumes from where it stopped; each file is checked
// against the hub's hash before it enters the cache. Nothing waits long: a
// host that does not answer is given up on within seconds.
class HubClient {
public:
    explicit HubClient(HubSettings settings);

    const HubSettings& settings() const noexcept { return settings_; }

    // The path of `file` in the cache, fetching it when it is missing or the
    // revision has moved. Offline, or when the hub cannot be reached, the
    // cached copy is used. Throws HubError.
    std::filesystem::path fetch(std::string_view repo, std::string_view file, std::string_view revision = "main",
                                const FetchProgressFunction& progress = {},
                                const std::atomic<bool>* stop = nullptr) const;

    // The cached copy only, never the network; nothing when it is not there.
    std::optional<std::filesystem::path> cached(std::string_view repo, std::string_view file,
                                                std::string_view revision = "main") const;

    // Asks the hub about a file without fetching it. Throws HubError.
    RemoteFile describe(std::string_view repo, std::string_view file, std::string_view revision = "main") const;

    // Seconds to wait for a connection, and for any byte while a transfer
    // stands still, before giving up.
    static constexpr long ConnectTimeoutSeconds = 10;
    static constexpr long StallSeconds = 30;

private:
    void download(const RemoteFile& remote, const std::filesystem::path& incomplete, const std::string& file,
                  const FetchProgressFunction& progress, const std::atomic<bool>* stop) const;

    HubSettings settings_;
};

// The hash of a file's bytes as the hub names its blob: sha256 for a large
// file kept in LFS (64 hex digits), git's sha1 of "blob <size>\0" and the
// bytes for a small one (40 digits). False for a name of another shape.
bool matchesEtag(const std::filesystem::path& path, std::string_view etag);

} // namespace hollisk::hub
