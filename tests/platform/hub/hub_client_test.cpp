/*
 * The tests run a hub client against a small server process on this machine and check what lands
 * on disk. The fixture writes a model with two files into one temporary folder, which the server
 * serves, and gives the client a second, empty folder as its cache. A test starts a server with
 * the behaviour it wants, builds a client from the matching settings, then judges the outcome by
 * the cache's files and links, the kind of error thrown, or the server's request log. The last
 * tests need no server: they cover two threads writing one cache, the rules for names, and the
 * settings read from environment variables.
 */
#include "platform/hub/hub_cache.h"
#include "platform/hub/hub_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawnp needs it to hand the child this
// process's environment.
extern char** environ;

namespace hollisk::hub {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text rather than failing, so a comparison with the
// expected content is what reveals a missing file.
std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of the statement, so the text is written out
    // before a server or client goes looking for it.
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder for one test, removed after it.
struct TemporaryFolder {
    TemporaryFolder()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/hollisk-hub-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    fs::path path;
};

// The fake hub (fake_hub.py), serving the files under `root`.
class FakeHub {
public:
    // Returns only once the child has printed a line or closed its output, so a test can connect
    // straight away. A failure on the way throws nothing; it leaves the pid at -1 or the port at
    // 0, which is why tests assert running() first.
    FakeHub(const fs::path& root, std::vector<std::string> options)
    {
        int output[2];
        if (::pipe(output) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // The child writes to the pipe through its standard output and has no use for the read
        // end.
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::vector<std::string> arguments{"python3", HOLLISK_FAKE_HUB, root.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `arguments`, so that vector must be complete
        // before this loop and stay untouched until the spawn. The null added after it marks the
        // end of the list.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // The parent's copy of the write end is closed next. While it stayed open, a child that
        // died before printing would never give the read loop its end of file, and the test would
        // hang.
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        // The server prints its port once it listens.
        std::string line;
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(output[0]);
        // An empty line, left by a child that ended early, turns into 0, and running() then says
        // false.
        port_ = std::atoi(line.c_str());
    }
    ~FakeHub()
    {
        // The check matters: kill with a pid of -1 would signal every process this user may
        // signal. Waiting afterwards reaps the child, so the server is gone before the fixture
        // removes the folder it serves.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool running() const { return pid_ > 0 && port_ > 0; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class HubClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeText(root.path / "owner" / "model" / "config.json", "{\"d_model\": 384}\n");
        // 5000 bytes and 11 more make 5011, well past the 1200 at which one test breaks the
        // download off.
        large = std::string(5000, 'w') + "the weights";
        writeText(root.path / "owner" / "model" / "model.safetensors", large);
    }

    // The cache is the fixture's, not the hub's, so what was fetched from one server is still
    // there for a later client in the same test.
    HubSettings settingsFor(const FakeHub& hub) const
    {
        HubSettings settings;
        settings.endpoint = hub.endpoint();
        settings.cache = cache.path;
        return settings;
    }

    // The server's log as it stands now, kept in the folder it serves. Before anything is logged
    // it reads as empty.
    std::string requests() const { return readText(root.path / "requests.log"); }

    TemporaryFolder root;
    TemporaryFolder cache;
    std::string large;
};

TEST_F(HubClientTest, FetchesIntoTheHubsOwnCacheLayout)
{
    const FakeHub hub(root.path, {});
    ASSERT_TRUE(hub.running());
    const HubClient client(settingsFor(hub));
    std::int64_t lastDone = 0, total = 0;
    const fs::path config = client.fetch("owner/model", "config.json");
    const fs::path weights = client.fetch("owner/model", "model.safetensors", "main", [&](const FetchProgress& p) {
        lastDone = p.done;
        total = p.total;
    });

    // The slash of "owner/model" becomes two dashes in the folder's name.
    const fs::path repo = cache.path / "models--owner--model";
    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    EXPECT_EQ(readText(repo / "refs" / "main"), commit);
    EXPECT_EQ(config, repo / "snapshots" / commit / "config.json");
    EXPECT_EQ(readText(config), "{\"d_model\": 384}\n");
    EXPECT_EQ(readText(weights), large);
    // Relative links to blobs named by the hash: git's sha1 for the small
    // file, the sha256 for the large one.
    EXPECT_EQ(fs::read_symlink(config).string().substr(0, 12), "../../blobs/");
    // 40 hex digits are the length of a sha1, 64 that of a sha256, so the lengths tell which hash
    // named the blob.
    EXPECT_EQ(fs::read_symlink(config).filename().string().size(), 40u);
    EXPECT_EQ(fs::read_symlink(weights).filename().string().size(), 64u);
    EXPECT_TRUE(matchesEtag(weights, fs::read_symlink(weights).filename().string()));
    EXPECT_EQ(total, static_cast<std::int64_t>(large.size()));
    EXPECT_EQ(lastDone, total);

    // Fetched again: from the cache, after one question to the hub.
    const std::size_t asked = requests().size();
    EXPECT_EQ(client.fetch("owner/model", "model.safetensors"), weights);
    // Only what was logged since the first two fetches is searched. No GET there means the content
    // was not downloaded again.
    EXPECT_EQ(requests().substr(asked).find("GET"), std::string::npos);
    EXPECT_EQ(client.cached("owner/model", "model.safetensors"), weights);
}

// The first fetch has to fail and yet keep its 1200 bytes, because the second continues from them:
// its range starts at byte 1200 and has no end, and the joined file must equal all 5011 bytes.
TEST_F(HubClientTest, ABrokenDownloadResumesWhereItStopped)
{
    const FakeHub hub(root.path, {"--break-after", "1200"});
    ASSERT_TRUE(hub.running());
    const HubClient client(settingsFor(hub));
    try {
        client.fetch("owner/model", "model.safetensors");
        // FAIL returns from the test, so this line is reached only if fetch did not throw.
        FAIL() << "the first download should break off";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Kind::Unreachable) << error.what();
    }
    const fs::path weights = client.fetch("owner/model", "model.safetensors");
    EXPECT_EQ(readText(weights), large);
    // The second download asked for the rest only.
    EXPECT_NE(requests().find(" bytes=1200-\n"), std::string::npos) << requests();
}

TEST_F(HubClientTest, ADamagedDownloadIsRefusedAndRemoved)
{
    // Both files are tried because their blobs are named by different hashes, sha1 for the small
    // one and sha256 for the large one.
    for (const char* file : {"config.json", "model.safetensors"}) {
        const FakeHub hub(root.path, {"--damage", file});
        ASSERT_TRUE(hub.running());
        const HubClient client(settingsFor(hub));
        try {
            client.fetch("owner/model", file);
            FAIL() << file << " should be refused";
        } catch (const HubError& error) {
            EXPECT_EQ(error.kind(), HubError::Kind::Damaged) << file;
        }
        EXPECT_FALSE(client.cached("owner/model", file)) << file;
        // A leftover blob could be taken for a good one by a later fetch. The iterator throws if
        // the folder does not exist, so this also relies on the refused download having created
        // it.
        for (const auto& entry : fs::directory_iterator(cache.path / "models--owner--model" / "blobs"))
            ADD_FAILURE() << file << " left " << entry.path();
    }
}

TEST_F(HubClientTest, MissingModelsAndFilesAreToldApart)
{
    const FakeHub hub(root.path, {});
    ASSERT_TRUE(hub.running());
    const HubClient client(settingsFor(hub));
    struct Case {
        const char* repo;
        const char* file;
    };
    // The first repo does not exist at all; the second exists but lacks the file. Either way the
    // message must name the file asked for.
    for (const Case& c : {Case{"owner/other", "config.json"}, Case{"owner/model", "tokenizer.json"}}) {
        try {
            client.fetch(c.repo, c.file);
            FAIL() << c.repo << " " << c.file;
        } catch (const HubError& error) {
            EXPECT_EQ(error.kind(), HubError::Kind::Missing) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.file), std::string::npos) << error.what();
        }
    }
}

// One offline client serves the whole test: it fails on the empty cache, then succeeds once
// another client has filled that folder. It must therefore look at the disk on each fetch, not
// just when it is built.
TEST_F(HubClientTest, OfflineUsesTheCacheOnly)
{
    HubSettings settings;
    settings.endpoint = "http://127.0.0.1:9"; // never asked
    settings.cache = cache.path;
    settings.offline = true;
    const HubClient offline(settings);
    try {
        offline.fetch("owner/model", "config.json");
        FAIL() << "an empty cache offline has nothing";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Kind::Offline);
        EXPECT_NE(std::string(error.what()).find("HF_HUB_OFFLINE"), std::string::npos);
    }
    {
        const FakeHub hub(root.path, {});
        ASSERT_TRUE(hub.running());
        // The server ends with this block, so the fetch after it can only be met from the cache.
        HubClient(settingsFor(hub)).fetch("owner/model", "config.json");
    }
    EXPECT_EQ(readText(offline.fetch("owner/model", "config.json")), "{\"d_model\": 384}\n");
}

TEST_F(HubClientTest, AnUnreachableHubFailsAtOnceOrFallsBackToTheCache)
{
    // A port on this machine that nothing listens on: bound, never listened.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the system picks a free one and getsockname reads it back. The
    // socket stays open to the end of the test, which keeps others from taking the port and
    // answering on it.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    HubSettings settings;
    settings.endpoint = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    settings.cache = cache.path;
    const HubClient client(settings);
    try {
        client.fetch("owner/model", "config.json");
        FAIL() << "nothing answers there";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Kind::Unreachable);
        EXPECT_NE(std::string(error.what()).find("cannot be reached"), std::string::npos) << error.what();
    }
    {
        const FakeHub hub(root.path, {});
        ASSERT_TRUE(hub.running());
        HubClient(settingsFor(hub)).fetch("owner/model", "config.json");
    }
    // The same client and the same dead endpoint as before, but now a cached copy exists, and it
    // is returned instead of an error.
    EXPECT_EQ(readText(client.fetch("owner/model", "config.json")), "{\"d_model\": 384}\n");
    ::close(holder);
}

// Two programs fetching the same model at once both link its files and
// move its ref: neither may find the other's half-made link or ref.
TEST(RepoCacheTest, LinksAndRefsWrittenAtOnceByTwoWritersBothSucceed)
{
    TemporaryFolder cache;
    const RepoCache repo(cache.path, "openai/whisper-tiny");
    const std::string commit(40, 'c');
    const std::string etag(64, 'e');
    // The blob is put in place by hand, since the test calls only link(), which is given the
    // blob's name and not its content.
    writeText(repo.folder() / "blobs" / etag, "weights");
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 2; ++writer) {
        writers.emplace_back([&] {
            // The writers make 600 calls between them, all for the same link and ref, to give
            // their steps many chances to overlap.
            for (int i = 0; i < 300; ++i) {
                try {
                    repo.link("main", commit, "model.safetensors", etag);
                } catch (const std::exception&) {
                    // An exception that left the thread's function would end the whole program, so
                    // it is counted here and judged after the join.
                    ++failures;
                }
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(readText(repo.folder() / "refs" / "main"), commit);
    EXPECT_EQ(readText(repo.folder() / "snapshots" / commit / "model.safetensors"), "weights");
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(repo.folder()))
        left.push_back(entry.path().filename().string());
    // Searching the names under the whole repo folder catches leftovers beside the ref as well as
    // beside the link.
    EXPECT_EQ(
        std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.find(".tmp") != name.npos; }),
        0)
        << "a temporary name left behind";
}

TEST(HubNamesTest, HostileNamesAreRefused)
{
    for (const char* repo : {"openai/whisper-tiny", "openai/whisper-tiny.en", "gpt2", "a_b/c-d.e"})
        EXPECT_TRUE(isValidRepoId(repo)) << repo;
    for (const char* repo : {"", "/", "../x", "a/..", "a/b/c", "a//b", "a/b c", ".a/b", "a/b-", "a/b\\c", "a/b?x"})
        EXPECT_FALSE(isValidRepoId(repo)) << repo;
    for (const char* file : {"config.json", "onnx/model.onnx", "a+b.txt"})
        EXPECT_TRUE(isValidRepoFile(file)) << file;
    // "%2e" is the URL encoding of a dot, so a name holding it could mean one thing on disk and
    // another in a request.
    for (const char* file : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a/", "a b", "a%2e"})
        EXPECT_FALSE(isValidRepoFile(file)) << file;
    for (const char* part : {"0123abc", "main", "v1-0_x"})
        EXPECT_TRUE(isSafePathComponent(part)) << part;
    // This rule is stricter than the two above: "a.b" is refused here, while dots inside repo ids
    // and file names are accepted.
    for (const char* part : {"", "..", "a/b", "a.b", "x\n"})
        EXPECT_FALSE(isSafePathComponent(part)) << part;
}

TEST(HubSettingsTest, ReadsTheEnvironmentAsHuggingFaceHubDoes)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        std::string cache;
        bool offline;
        std::string endpoint;
    };
    // The cases pin down which variable wins. HF_HOME beats XDG_CACHE_HOME, giving "/hf/hub", and
    // a cache variable beats HF_HOME and is used as it stands, with no "hub" added. "1", "yes" and
    // "TRUE" switch offline on, "0" does not, and the endpoint loses its trailing slash.
    const Case cases[] = {
        {{{"HOME", "/h"}}, "/h/.cache/huggingface/hub", false, "https://huggingface.co"},
        {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}}, "/x/huggingface/hub", false, "https://huggingface.co"},
        {{{"HF_HOME", "/hf"}, {"XDG_CACHE_HOME", "/x"}}, "/hf/hub", false, "https://huggingface.co"},
        {{{"HF_HOME", "/hf"}, {"HF_HUB_CACHE", "/c"}, {"HF_HUB_OFFLINE", "1"}}, "/c", true, "https://huggingface.co"},
        {{{"HF_HOME", "/hf"}, {"HUGGINGFACE_HUB_CACHE", "/old"}, {"HF_HUB_OFFLINE", "yes"}},
         "/old",
         true,
         "https://huggingface.co"},
        {{{"HF_HOME", "/hf"}, {"TRANSFORMERS_OFFLINE", "TRUE"}, {"HF_ENDPOINT", "http://mirror:8/"}},
         "/hf/hub",
         true,
         "http://mirror:8"},
        {{{"HF_HOME", "/hf"}, {"HF_HUB_OFFLINE", "0"}}, "/hf/hub", false, "https://huggingface.co"},
    };
    const char* names[] = {
        "HOME",           "XDG_CACHE_HOME",       "HF_HOME",     "HF_HUB_CACHE", "HUGGINGFACE_HUB_CACHE",
        "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "HF_ENDPOINT", "HF_TOKEN",     "HUGGING_FACE_HUB_TOKEN",
        "HF_TOKEN_PATH"};
    // The optional keeps a variable that was unset apart from one set to empty text, so that both
    // can be put back exactly.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const Case& c : cases) {
        // Clearing all the names first keeps the machine's own settings, and those of the case
        // before, out of this one.
        for (const char* name : names)
            ::unsetenv(name);
        for (const auto& [name, value] : c.variables)
            ::setenv(name, value, 1);
        const HubSettings settings = HubSettings::fromEnvironment();
        EXPECT_EQ(settings.cache, c.cache) << c.cache;
        EXPECT_EQ(settings.offline, c.offline) << c.cache;
        EXPECT_EQ(settings.endpoint, c.endpoint) << c.cache;
    }
    // The token: the variable, else the file.
    TemporaryFolder home;
    for (const char* name : names)
        ::unsetenv(name);
    ::setenv("HF_HOME", home.path.c_str(), 1);
    writeText(home.path / "token", "hf_fromfile\n");
    // With no token variable set, the file "token" in HF_HOME is read and its line end dropped.
    // Once HF_TOKEN is set below it wins over the file, and the spaces around its value are
    // dropped too.
    EXPECT_EQ(HubSettings::fromEnvironment().token, "hf_fromfile");
    ::setenv("HF_TOKEN", " hf_fromvariable ", 1);
    EXPECT_EQ(HubSettings::fromEnvironment().token, "hf_fromvariable");
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the last values set here.
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

} // namespace
} // namespace hollisk::hub
