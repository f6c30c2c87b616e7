/*
 * Reads the hub settings from the environment, checks names that come from users or the server,
 * and maps them to paths in the cache folder. A lookup goes from a revision through its ref to a
 * commit, and from there to the snapshot's link and the blob behind it. RepoCache keeps paths and
 * no view of the disk, so each lookup sees what other programs have written since. link() is the
 * writing side; it and the path builders join names as they are given, so callers check them
 * first.
 */
#include "platform/hub/hub_cache.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace hollisk::hub {
namespace {

// A name beside `path` that no other process and no other call writes.
std::filesystem::path privateName(const std::filesystem::path& path)
{
    // The process id keeps processes apart, the shared counter the calls within one: in process
    // 4242 the first two calls for "main" give main.tmp4242-0 and main.tmp4242-1. The name stays
    // in the same folder, so renaming it into place does not cross file systems.
    static std::atomic<unsigned> calls{0};
    return path.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(calls.fetch_add(1));
}

// Keeps an unset variable (nothing) apart from one set to an empty string; the callers below
// decide whether empty counts as unset.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// Folds ASCII letters only, whatever the locale: "Yes" is true, while "y", "0", an empty value and
// an unset one are false.
bool isTrue(const std::optional<std::string>& value)
{
    if (!value)
        return false;
    std::string upper;
    for (const char c : *value)
        upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    return upper == "1" || upper == "ON" || upper == "YES" || upper == "TRUE";
}

// "~" at the start, as a shell would have expanded it.
std::filesystem::path expandHome(const std::string& path)
{
    // "~name/x" is left as it stands, and so is every path when HOME is unset.
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // Drops "~/" whole, so that the rest is relative: a leading slash would make it absolute,
        // and joining would then discard the home folder.
        if (home != nullptr)
            return std::filesystem::path(home) / path.substr(path.size() > 1 ? 2 : 1);
    }
    return path;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.';
}

bool isValidRepoPart(std::string_view part)
{
    if (part.empty() || part.size() > 96 || part.find("..") != std::string_view::npos)
        return false;
    // front() and back() need a character, so the test for an empty part has to come first.
    if (part.front() == '-' || part.front() == '.' || part.back() == '-' || part.back() == '.')
        return false;
    for (const char c : part) {
        if (!isNameCharacter(c))
            return false;
    }
    return true;
}

} // namespace

HubSettings HubSettings::fromEnvironment()
{
    HubSettings settings;
    if (const auto endpoint = environment("HF_ENDPOINT"); endpoint && !endpoint->empty()) {
        settings.endpoint = *endpoint;
        // Addresses are built as endpoint + "/" + repository, so a slash kept here would be
        // doubled.
        while (settings.endpoint.ends_with('/'))
            settings.endpoint.pop_back();
    }
    // Worked out before the rest, since both the cache folder and the token file fall back to it.
    std::filesystem::path home;
    if (const auto value = environment("HF_HOME")) {
        home = expandHome(*value);
    } else {
        const auto xdg = environment("XDG_CACHE_HOME");
        home = (xdg ? std::filesystem::path(*xdg) : expandHome("~/.cache")) / "huggingface";
    }
    if (const auto cache = environment("HF_HUB_CACHE"))
        settings.cache = expandHome(*cache);
    else if (const auto legacy = environment("HUGGINGFACE_HUB_CACHE"))
        settings.cache = expandHome(*legacy);
    else
        settings.cache = home / "hub";
    const auto offline = environment("HF_HUB_OFFLINE");
    // An empty HF_HUB_OFFLINE counts as unset, but "0" is a value: it keeps the client online even
    // with TRANSFORMERS_OFFLINE=1.
    settings.offline = isTrue(offline && !offline->empty() ? offline : environment("TRANSFORMERS_OFFLINE"));

    auto token = environment("HF_TOKEN");
    if (!token || token->empty())
        token = environment("HUGGING_FACE_HUB_TOKEN");
    if (!token || token->empty()) {
        const auto path = environment("HF_TOKEN_PATH");
        // Reads the first line only. A file that is missing or empty is no error: the token stays
        // empty, and requests then go out without one.
        std::ifstream file(path ? expandHome(*path) : home / "token");
        std::string line;
        if (file && std::getline(file, line))
            token = line;
    }
    if (token) {
        // Blanks and line ends around it are no part of it.
        const auto first = token->find_first_not_of(" \t\r\n");
        // For " abc" and a line end, first is 1 and the last kept position 3, so 3 - 1 + 1 = 3
        // characters remain. A token of blanks alone becomes empty.
        settings.token = first == std::string::npos
            ? std::string()
            : token->substr(first, token->find_last_not_of(" \t\r\n") - first + 1);
    }
    return settings;
}

bool isValidRepoId(std::string_view repo)
{
    // Splits at the first slash only. In "a/b/c" the second part is "b/c", whose slash is no name
    // character, so it is refused; "a/" fails on its empty second part.
    const auto slash = repo.find('/');
    if (slash == std::string_view::npos)
        return isValidRepoPart(repo);
    return isValidRepoPart(repo.substr(0, slash)) && isValidRepoPart(repo.substr(slash + 1));
}

bool isValidRepoFile(std::string_view file)
{
    if (file.empty() || file.size() > 1024 || file.front() == '/')
        return false;
    std::size_t start = 0;
    // The "<=" lets a trailing slash show as an empty part: for "a/" the second round starts at 2,
    // the length, finds "" and refuses it. For "a/b" start becomes 4, past the length 3, and the
    // loop ends.
    while (start <= file.size()) {
        const auto end = std::min(file.find('/', start), file.size());
        const std::string_view part = file.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (const char c : part) {
            if (!isNameCharacter(c) && c != '+')
                return false;
        }
        start = end + 1;
    }
    return true;
}

bool isSafePathComponent(std::string_view text)
{
    // Dots are refused altogether, which rules out "..", but also a branch such as "v1.0".
    if (text.empty() || text.size() > 128)
        return false;
    for (const char c : text) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word && c != '-')
            return false;
    }
    return true;
}

// Puts "--" before each part, so "owner/name" becomes models--owner--name and "name" becomes
// models--name. The repository's name is not checked here.
RepoCache::RepoCache(const std::filesystem::path& cache, std::string_view repo) : cache_(cache)
{
    folderName_ = "models";
    std::size_t start = 0;
    while (start <= repo.size()) {
        const auto end = std::min(repo.find('/', start), repo.size());
        folderName_ += "--";
        folderName_ += repo.substr(start, end - start);
        start = end + 1;
    }
    folder_ = cache_ / folderName_;
}

// Locks lie in one .locks folder beside the repositories' folders, not inside them.
std::filesystem::path RepoCache::lock(std::string_view etag) const
{
    return cache_ / ".locks" / folderName_ / (std::string(etag) + ".lock");
}

std::optional<std::string> RepoCache::commitOf(std::string_view revision) const
{
    if (!isSafePathComponent(revision))
        return std::nullopt;
    // A ref wins over a snapshot folder of the same name. Its content is checked like a name from
    // outside, since it becomes a folder's name; a ref that fails the check is passed over.
    std::ifstream file(folder_ / "refs" / std::string(revision));
    std::string commit;
    if (file && std::getline(file, commit) && isSafePathComponent(commit))
        return commit;
    // A commit given by its hash needs no branch.
    std::error_code error;
    if (std::filesystem::is_directory(snapshot(revision), error))
        return std::string(revision);
    return std::nullopt;
}

std::optional<std::filesystem::path> RepoCache::cachedFile(std::string_view revision, std::string_view file) const
{
    if (!isValidRepoFile(file))
        return std::nullopt;
    const auto commit = commitOf(revision);
    if (!commit)
        return std::nullopt;
    const std::filesystem::path path = snapshot(*commit) / std::string(file);
    std::error_code error;
    // Through the link: a link to a blob that is gone is no file.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

void RepoCache::link(std::string_view revision, std::string_view commit, std::string_view file,
                     std::string_view etag) const
{
    const std::filesystem::path pointer = snapshot(commit) / std::string(file);
    std::filesystem::create_directories(pointer.parent_path());
    // Relative, so that the cache can be moved whole: one ".." for each
    // folder below the snapshot, then two up to the repository's folder.
    std::filesystem::path target = "..";
    // For "a/b.bin" the loop runs once and the target is ../../../blobs/<etag>: out of a, out of
    // the commit's folder, out of snapshots. For "b.bin" it does not run, and two steps up are
    // enough.
    for (auto part = std::filesystem::path(std::string(file)).parent_path(); !part.empty(); part = part.parent_path())
        target /= "..";
    target = target / ".." / "blobs" / std::string(etag);
    // Each written under a name of this process's own and renamed into
    // place, so that another program fetching the same model at the same
    // time finds the old link or the new one, never none, and neither fails.
    const std::filesystem::path link = privateName(pointer);
    std::filesystem::create_symlink(target, link);
    std::filesystem::rename(link, pointer);
    // The ref comes after the link, so the branch does not point to the new commit before this
    // file is there. A revision that is itself the commit needs no ref, as commitOf() finds its
    // snapshot folder.
    if (revision != commit) {
        std::filesystem::create_directories(folder_ / "refs");
        const std::filesystem::path ref = folder_ / "refs" / std::string(revision);
        const std::filesystem::path written = privateName(ref);
        {
            // The inner block closes the stream, and so writes out its buffer, before the rename
            // makes the file visible to readers.
            std::ofstream out(written, std::ios::trunc);
            out << commit;
        }
        std::filesystem::rename(written, ref);
    }
}

} // namespace hollisk::hub
