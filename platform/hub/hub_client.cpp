/*
 * Fetches model files over HTTP with libcurl into the shared cache, or returns the copy already
 * there. fetch() leads: describe() asks for the file's commit, hash, size and address, download()
 * fills an .incomplete file while the blob's lock is held, matchesEtag() checks it, and a rename
 * and RepoCache::link() publish it. curl calls back into collectHeader, writeBody and
 * reportProgress, which share state with their caller through a plain pointer, so that state must
 * outlive the transfer. HubClient itself holds nothing but its settings; what one try leaves for
 * the next lies on disk.
 */
#include "platform/hub/hub_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hollisk::hub {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

Curl newHandle()
{
    // curl's global set-up must be finished before the first handle is made; call_once also holds
    // back threads that arrive while it runs.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Curl handle(curl_easy_init());
    if (!handle)
        throw HubError(HubError::Kind::Local, "The network library could not start.");
    return handle;
}

// The scheme and host of a URL ("https://huggingface.co"), to tell the
// hub's own addresses from those it sends downloads to.
std::string originOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const auto path = url.find('/', scheme + 3);
    return url.substr(0, path);
}

// Header names may come in any case, so the table keeps them in lower case and lookups must ask in
// lower case.
std::string lowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// ETag: W/"abc" or "abc" names the blob abc.
std::string normalizedEtag(std::string etag)
{
    // The weak mark goes first, because the opening quote stands behind it.
    if (etag.starts_with("W/"))
        etag.erase(0, 2);
    while (!etag.empty() && etag.front() == '"')
        etag.erase(0, 1);
    while (!etag.empty() && etag.back() == '"')
        etag.pop_back();
    return etag;
}

// curl hands over one header line at a time, the status line and the closing blank line included.
// Returning anything but the full byte count would make curl abort the transfer.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* headers)
{
    const std::string line(data, size * count);
    auto& table = *static_cast<std::map<std::string, std::string>*>(headers);
    if (line.starts_with("HTTP/"))
        table.clear(); // a new response: the headers of the last one are the ones that count
    // Splits at the first colon, so colons within a value, as in a Location address, survive. A
    // header sent twice keeps its last value.
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        table[lowercase(line.substr(0, colon))] = value;
    }
    return size * count;
}

// Sets what describe() and download() have in common. curl copies the strings but not the header
// list, so the caller must keep the list until the transfer is over.
void commonOptions(CURL* handle, const HubSettings& settings, const std::string& url, curl_slist* headers)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, HubClient::ConnectTimeoutSeconds);
    // A transfer that stands still for this long is given up on.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With the limit of 1 byte a second, a slow download that keeps moving is not cut off, however
    // long it takes.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, HubClient::StallSeconds);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "hollisk");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so a server cannot send curl on to a file:
    // address.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The token goes to the hub only: curl does not pass it on to another
    // host a redirect leads to.
    if (!settings.token.empty() && originOf(url) == originOf(settings.endpoint)) {
        // Decided anew for each address: when download() is given one on another host, the token
        // is not set on that handle at all.
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(handle, CURLOPT_XOAUTH2_BEARER, settings.token.c_str());
    }
}

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// Returns the error instead of throwing it, so that the throw stands in the caller, where the flow
// ends.
HubError unreachable(const HubSettings& settings, CURLcode code)
{
    return HubError(HubError::Kind::Unreachable,
                    "The model hub at " + settings.endpoint + " cannot be reached (" + curl_easy_strerror(code) + ").");
}

// Hashes the file's bytes, for a git blob after git's header, and returns lowercase hex digits.
// `size` must be the file's real length, as the header is hashed before the bytes. If the digest
// cannot be set up the result is empty, which equals no hash of 40 or 64 digits.
std::string hexDigest(const EVP_MD* kind, const std::filesystem::path& path, bool asGitBlob, std::uintmax_t size)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1)
        return {};
    if (asGitBlob) {
        const std::string header = "blob " + std::to_string(size);
        // The extra byte is the string's own terminator: for a file of 5 bytes, "blob 5" is 6
        // characters and 7 bytes are hashed.
        EVP_DigestUpdate(context.get(), header.data(), header.size() + 1); // with its closing zero
    }
    std::ifstream file(path, std::ios::binary);
    // Read in pieces of 1 MiB, so that a large model is not held in memory whole.
    std::vector<char> buffer(std::size_t{1} << 20);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read falls short and ends the loop, but its bytes still count, hence gcount():
        // a file of 1.5 MiB is hashed as 1048576 and then 524288 bytes.
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(file.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 gives "a7".
        text.push_back(Hex[digest[i] >> 4]);
        text.push_back(Hex[digest[i] & 15]);
    }
    return text;
}

// Capital letters do not pass, as the digests compared with are lowercase. An empty text does
// pass, so the caller must check the length too.
bool isHex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// Holds huggingface_hub's lock on a blob while it is written, so that two
// programs fetching the same file do not write it at once.
class BlobLock {
public:
    BlobLock(const std::filesystem::path& path, const std::atomic<bool>* stop)
    {
        std::filesystem::create_directories(path.parent_path());
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw HubError(HubError::Kind::Local, "The model cache cannot be written (" + path.string() + ").");
        // Tries without blocking, so that the stop flag is looked at about every 100 ms while
        // another holder has the lock.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (stop != nullptr && stop->load())
                throw HubError(HubError::Kind::Stopped, "The download was stopped.");
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // another program is fetching it
        }
    }
    // Closing the descriptor releases the lock, and the system does the same when a process dies.
    // The lock file stays on disk: were it deleted, a waiter could lock the old file while a
    // newcomer locks a new one of the same name.
    ~BlobLock() { ::close(fd_); }
    BlobLock(const BlobLock&) = delete;
    BlobLock& operator=(const BlobLock&) = delete;

private:
    int fd_ = -1;
};

// What download() shares with curl's callbacks during one transfer. The pointers are borrowed from
// download() and its caller.
struct Transfer {
    std::FILE* file = nullptr;
    CURL* handle = nullptr;
    // Bytes in the file before this transfer; back to 0 when the server starts from the beginning.
    std::int64_t resumedFrom = 0;
    // Set at the first piece of the body, so that the status is judged once and before anything is
    // written.
    bool checked = false;
    // Tells an unwanted status apart from a failed write to disk, as curl reports both as a write
    // error.
    bool refused = false;
    std::string name;
    // -1 while the size is unknown.
    std::int64_t total = -1;
    const FetchProgressFunction* progress = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* state)
{
    auto& transfer = *static_cast<Transfer*>(state);
    if (!transfer.checked) {
        transfer.checked = true;
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        // A range was asked for, and 200 instead of 206 means it was ignored. With 300 of 1000
        // bytes kept, appending the full answer would leave 1300.
        if (status == 200 && transfer.resumedFrom > 0) {
            // The server sends the whole file: start it over.
            if (::ftruncate(::fileno(transfer.file), 0) != 0)
                return 0;
            std::rewind(transfer.file);
            transfer.resumedFrom = 0;
        } else if (status != 200 && status != 206) {
            // An error page must not be appended to the part already fetched, or the next try
            // would resume behind it. Returning 0 makes curl end the transfer.
            transfer.refused = true;
            return 0;
        }
    }
    // On a full disk fewer bytes are written than were given, and curl takes the difference as an
    // error.
    return std::fwrite(data, size, count, transfer.file) * size;
}

// curl calls this regularly, even while no data arrives, so the stop flag also works on a stalled
// transfer. A return other than 0 ends it with CURLE_ABORTED_BY_CALLBACK, which download() turns
// into Stopped.
int reportProgress(void* state, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(state);
    if (transfer.stop != nullptr && transfer.stop->load())
        return 1;
    // The second test is for an empty function, which is fetch()'s default. curl counts this
    // transfer alone, so with 300 bytes kept and 200 received the report says 500.
    if (transfer.progress != nullptr && *transfer.progress)
        (*transfer.progress)({transfer.name, transfer.resumedFrom + downloaded, transfer.total});
    return 0;
}

} // namespace

bool matchesEtag(const std::filesystem::path& path, std::string_view etag)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || !isHex(etag))
        return false;
    // A 64-digit name may be the sha256 of the bare bytes or of a git blob with its header. The
    // second is computed only when the first differs, so a damaged file is read twice.
    if (etag.size() == 64)
        return hexDigest(EVP_sha256(), path, false, size) == etag || hexDigest(EVP_sha256(), path, true, size) == etag;
    if (etag.size() == 40)
        return hexDigest(EVP_sha1(), path, true, size) == etag;
    return false;
}

HubClient::HubClient(HubSettings settings) : settings_(std::move(settings)) { }

// Asks for headers alone and takes redirects one at a time instead of letting curl follow them,
// because the hub's redirect to a store carries the file's commit and hash itself.
RemoteFile HubClient::describe(std::string_view repo, std::string_view file, std::string_view revision) const
{
    if (!isValidRepoId(repo))
        throw HubError(HubError::Kind::Missing, inQuotes(repo) + " is not a model's name on the hub.");
    if (!isValidRepoFile(file) || !isSafePathComponent(revision))
        throw HubError(HubError::Kind::Missing, inQuotes(file) + " is not a file's name in a model.");
    std::string url =
        settings_.endpoint + "/" + std::string(repo) + "/resolve/" + std::string(revision) + "/" + std::string(file);
    // Asks for the bytes uncompressed, so that a Content-Length is the file's own size.
    HeaderList headers(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    for (int hop = 0; hop < 5; ++hop) {
        const Curl handle = newHandle();
        std::map<std::string, std::string> received;
        commonOptions(handle.get(), settings_, url, headers.get());
        curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
        // Bounds the whole request at 10 + 30 = 40 seconds; a header request has no long body to
        // wait for.
        curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, ConnectTimeoutSeconds + StallSeconds);
        curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, collectHeader);
        curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &received);
        const CURLcode code = curl_easy_perform(handle.get());
        if (code != CURLE_OK)
            throw unreachable(settings_, code);
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        // A header that is absent and one that is empty both read as "", so the tests below need
        // not tell them apart.
        const auto header = [&received](const char* name) {
            const auto found = received.find(name);
            return found == received.end() ? std::string() : found->second;
        };
        // These become Missing, not Unreachable: the hub did answer, so fetch() does not fall back
        // on the cached copy.
        if (status == 401 || status == 403 || status == 404) {
            const std::string error = header("x-error-code");
            if (error == "EntryNotFound")
                throw HubError(HubError::Kind::Missing,
                               "The model " + std::string(repo) + " on the hub has no file " + inQuotes(file) + ".");
            throw HubError(HubError::Kind::Missing,
                           "The hub has no model " + std::string(repo) + " with the file " + inQuotes(file) +
                               " (if it is private or gated, set HF_TOKEN).");
        }
        std::string location = header("location");
        const bool redirect = status >= 300 && status < 400 && !location.empty();
        if (redirect && location.starts_with("/"))
            location = originOf(url) + location;
        // A repository that moved: ask again at its new place on the hub.
        if (redirect && originOf(location) == originOf(settings_.endpoint) && header("x-linked-etag").empty()) {
            // Reached when the redirect stays on the hub and carries no x-linked-etag; with one,
            // the answer already describes the file. The origin is unchanged, so the token goes
            // along on the next hop.
            url = location;
            continue;
        }
        if (!redirect && status != 200)
            throw HubError(HubError::Kind::Unreachable,
                           "The model hub answered " + std::to_string(status) + " for " + inQuotes(file) + " of " +
                               std::string(repo) + ".");
        RemoteFile remote;
        remote.commit = header("x-repo-commit");
        // The linked hash is preferred because it names the file itself even when the answer is a
        // redirect to the store.
        remote.etag = normalizedEtag(!header("x-linked-etag").empty() ? header("x-linked-etag") : header("etag"));
        // On a redirect, Content-Length would measure the redirect's own body, so without
        // x-linked-size the size stays unknown.
        const std::string size = !header("x-linked-size").empty()
            ? header("x-linked-size")
            : (redirect ? std::string() : header("content-length"));
        try {
            remote.size = size.empty() ? -1 : std::stoll(size);
        } catch (const std::exception&) {
            // A size that is no number or too large is treated as unknown; that drops the checks
            // on length, while the hash check in fetch() remains.
            remote.size = -1;
        }
        remote.url = redirect ? location : url;
        // These name folders in the cache: nothing the server says may lead
        // outside it.
        if (!isSafePathComponent(remote.commit) || !isSafePathComponent(remote.etag))
            throw HubError(HubError::Kind::Unreachable,
                           "The model hub's answer for " + inQuotes(file) + " lacks a valid commit or hash.");
        return remote;
    }
    throw HubError(HubError::Kind::Unreachable, "The model hub redirects " + inQuotes(file) + " in circles.");
}

std::optional<std::filesystem::path> HubClient::cached(std::string_view repo, std::string_view file,
                                                       std::string_view revision) const
{
    // The revision is not checked here because commitOf() refuses an unfit one before it builds a
    // path.
    if (!isValidRepoId(repo) || !isValidRepoFile(file))
        return std::nullopt;
    return RepoCache(settings_.cache, repo).cachedFile(revision, file);
}

std::filesystem::path HubClient::fetch(std::string_view repo, std::string_view file, std::string_view revision,
                                       const FetchProgressFunction& progress, const std::atomic<bool>* stop) const
{
    if (settings_.offline) {
        if (auto path = cached(repo, file, revision))
            return *path;
        throw HubError(HubError::Kind::Offline,
                       "The file " + inQuotes(file) + " of " + std::string(repo) + " is not in the model cache (" +
                           settings_.cache.string() + "), and HF_HUB_OFFLINE forbids fetching it.");
    }
    RemoteFile remote;
    try {
        remote = describe(repo, file, revision);
    } catch (const HubError& error) {
        // As huggingface_hub does: a hub out of reach leaves the cache in use.
        if (error.kind() == HubError::Kind::Unreachable) {
            // Unreachable also covers odd statuses and answers without a valid commit or hash, so
            // the cached copy serves in those cases too. If there is none, the original error goes
            // on to the caller.
            if (auto path = cached(repo, file, revision))
                return *path;
        }
        throw;
    }
    // describe() has checked the repository, file, commit and hash by now, so they may be joined
    // into paths.
    const RepoCache cache(settings_.cache, repo);
    const std::filesystem::path pointer = cache.snapshot(remote.commit) / std::string(file);
    const std::filesystem::path blob = cache.blob(remote.etag);
    try {
        std::error_code error;
        // A blob already there needs neither lock nor download: when a new commit keeps the file
        // unchanged, just the link below is new.
        if (!std::filesystem::is_regular_file(blob, error)) {
            std::filesystem::create_directories(blob.parent_path());
            const BlobLock lock(cache.lock(remote.etag), stop);
            // Looked at again under the lock, since the program waited for may have finished this
            // very blob.
            if (!std::filesystem::is_regular_file(blob, error)) {
                // Named by the hash alone, so any later try, from this process or another, finds
                // the part and resumes it; the lock keeps it to one writer.
                const std::filesystem::path incomplete = blob.string() + ".incomplete";
                download(remote, incomplete, std::string(file), progress, stop);
                const auto size = static_cast<std::int64_t>(std::filesystem::file_size(incomplete, error));
                // The length is compared first, which spares hashing a file that cannot match.
                if ((remote.size >= 0 && size != remote.size) || !matchesEtag(incomplete, remote.etag)) {
                    // It must go: with all its bytes there, the next download() would return at
                    // once and the same check would fail again.
                    std::filesystem::remove(incomplete, error);
                    throw HubError(HubError::Kind::Damaged,
                                   "The file " + inQuotes(file) + " fetched from the hub does not match its hash; it " +
                                       "was removed, so the next try fetches it anew.");
                }
                // Readable by all, as a file written under the usual umask.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::chmod(incomplete.c_str(), 0666 & ~mask);
                // The blob's name appears only after the check has passed, and with its content
                // complete. The tests for an existing blob above rely on this and do not hash
                // again.
                std::filesystem::rename(incomplete, blob);
            }
        }
        // Done for a blob that was already there as well, so that the snapshot and the branch's
        // ref follow the hub's present commit.
        cache.link(revision, remote.commit, file, remote.etag);
    } catch (const std::filesystem::filesystem_error& error) {
        throw HubError(HubError::Kind::Local, "The model cache cannot be written (" + error.path1().string() + ").");
    }
    return pointer;
}

void HubClient::download(const RemoteFile& remote, const std::filesystem::path& incomplete, const std::string& file,
                         const FetchProgressFunction& progress, const std::atomic<bool>* stop) const
{
    // Append mode creates the file if needed and keeps what an earlier try left; writes go to its
    // end, also after it is cut to nothing.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(incomplete.c_str(), "ab"), &std::fclose);
    if (!out)
        throw HubError(HubError::Kind::Local, "The model cache cannot be written (" + incomplete.string() + ").");
    Transfer transfer;
    transfer.file = out.get();
    // The position after opening for append is the end, and so the number of bytes kept.
    transfer.resumedFrom = static_cast<std::int64_t>(std::ftell(out.get()));
    transfer.name = file;
    transfer.total = remote.size;
    transfer.progress = &progress;
    transfer.stop = stop;
    if (remote.size >= 0 && transfer.resumedFrom > remote.size) {
        // Longer than the file: not a part of it.
        if (::ftruncate(::fileno(out.get()), 0) != 0)
            throw HubError(HubError::Kind::Local, "The model cache cannot be written (" + incomplete.string() + ").");
        transfer.resumedFrom = 0;
    }
    // Also covers an empty file, 0 of 0 bytes. Asking for a range that starts at the end would get
    // an error answer, not data.
    if (remote.size >= 0 && transfer.resumedFrom == remote.size)
        return; // all there: only the check is left

    const Curl handle = newHandle();
    transfer.handle = handle.get();
    HeaderList headers(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    commonOptions(handle.get(), settings_, remote.url, headers.get());
    // Here curl may follow redirects itself, since the bytes are wanted and the headers on the way
    // are not.
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
    // With 300 bytes kept this is "300-", from byte 300 to the end. A fresh download sends no
    // range and expects 200, a resumed one 206.
    const std::string range = std::to_string(transfer.resumedFrom) + "-";
    if (transfer.resumedFrom > 0)
        curl_easy_setopt(handle.get(), CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default in curl; without this neither the reports nor the stop
    // flag would work.
    curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(handle.get());
    std::fflush(out.get());
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw HubError(HubError::Kind::Stopped, "The download was stopped; the next try resumes it.");
    // Comes before the general test below, because a refusal also ends with a curl error, and the
    // server's status says more than "write error".
    if (transfer.refused) {
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        throw HubError(HubError::Kind::Unreachable,
                       "The model hub answered " + std::to_string(status) + " when " + inQuotes(file) +
                           " was fetched.");
    }
    // Whatever arrived stays in the .incomplete file, which is closed on the way out and picked up
    // by the next try.
    if (code != CURLE_OK)
        throw HubError(HubError::Kind::Unreachable,
                       "The download of " + inQuotes(file) + " broke off (" + curl_easy_strerror(code) +
                           "); the next try resumes it.");
}

} // namespace hollisk::hub
