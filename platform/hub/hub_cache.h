#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hollisk::hub {

// Where the hub is and where its files are kept, read from the environment
// as huggingface_hub reads it, so that the same models are found:
// HF_ENDPOINT, HF_HOME (else $XDG_CACHE_HOME/huggingface, else
// ~/.cache/huggingface), HF_HUB_CACHE (else HUGGINGFACE_HUB_CACHE, else
// $HF_HOME/hub), HF_HUB_OFFLINE (or TRANSFORMERS_OFFLINE: 1, ON, YES or
// TRUE), HF_TOKEN (or HUGGING_FACE_HUB_TOKEN, else the file HF_TOKEN_PATH,
// else $HF_HOME/token).
struct HubSettings {
    std::string endpoint = "https://huggingface.co";
    std::filesystem::path cache;
    bool offline = false;
    std::string token;

    static HubSettings fromEnvironment();
};

// "owner/name" or "name": letters, digits, '-', '_' and '.', no "..", no
// leading or trailing '-' or '.', at most 96 characters a part.
bool isValidRepoId(std::string_view repo);
// A file's path in a repository: parts of letters, digits, '-', '_', '.'
// and '+', none of them "." or "..", no leading '/'.
bool isValidRepoFile(std::string_view file);
// A commit, an ETag or a branch's name as a folder's name: word characters
// and '-' only, as huggingface_hub checks what the server sends.
bool isSafePathComponent(std::string_view text);

// The hub's cache folder of one model repository:
//   models--owner--name/blobs/<etag>              each file's bytes, named by its hash
//   models--owner--name/snapshots/<commit>/<file> a relative link to its blob
//   models--owner--name/refs/<branch>             the commit the branch was at
class RepoCache {
public:
    RepoCache(const std::filesystem::path& cache, std::string_view repo);

    const std::filesystem::path& folder() const noexcept { return folder_; }
    std::filesystem::path blob(std::string_view etag) const { return folder_ / "blobs" / std::string(etag); }
    std::filesystem::path snapshot(std::string_view commit) const
    {
        return folder_ / "snapshots" / std::string(commit);
    }
    // The lock huggingface_hub takes while it writes a blob.
    std::filesystem::path lock(std::string_view etag) const;

    // The commit a branch (or a commit itself) stands for, as last seen.
    std::optional<std::string> commitOf(std::string_view revision) const;
    // The file in the snapshot of `revision`, when it is there whole.
    std::optional<std::filesystem::path> cachedFile(std::string_view revision, std::string_view file) const;

    // Links the snapshot's file to its blob and notes the branch's commit.
    void link(std::string_view revision, std::string_view commit, std::string_view file, std::string_view etag) const;

private:
    std::filesystem::path cache_;
    std::string folderName_;
    std::filesystem::path folder_;
};

} // namespace hollisk::hub
