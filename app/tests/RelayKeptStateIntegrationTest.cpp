// The local relay's state kept in a folder across its starts (testing/relay/kept-state.js, the
// one-machine run's build/local-run/relay): a large blob in a file of its own that later writes
// leave alone, the update numbers going on after a restart, stored objects whose keys look like the
// file's own type marks, a state file of the first format, a write that fails, one relay per folder
// (a crashed one's folder taken over), a stop at any moment of a start giving the folder up, and the
// part files of relays that ended removed.

#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentrova::relay_kept_state {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::fileText;
using zentrova::testing::LocalRelay;

const std::vector<std::string> bearer{"Authorization: Bearer kept-token"};

std::vector<std::string> keptIn(const fs::path& folder) {
    return {"--state-dir", folder.string()};
}

template <typename F>
bool eventually(F&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

/// Whether every change so far is written.
bool settled(const LocalRelay& relay) {
    return relay.request("GET", "/__relay/kept-state").body.find("\"pending\":false") != std::string::npos;
}

struct FileIdentity {
    ino_t inode = 0;
    long long modified = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return {info.st_ino, static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::vector<fs::path> blobFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder / "blobs", ignored))
        files.push_back(entry.path());
    return files;
}

void change(const LocalRelay& relay, const std::string& tag) {
    // A new session (numbered as a realtime update of the account) and a key-value write (numbered
    // as a key-value update).
    ASSERT_EQ(
        relay.request("POST", "/v1/sessions", R"({"tag":")" + tag + R"(","metadata":"m"})", bearer).status,
        200);
    ASSERT_EQ(relay
                  .request("POST", "/v1/kv",
                           R"({"mutations":[{"key":")" + tag + R"(","value":"v","version":-1}]})", bearer)
                  .status,
              200);
}

TEST(RelayKeptStateIntegrationTest, ALargeBlobIsAFileOfItsOwnThatLaterWritesLeaveAndARestartNumbersOn) {
    zentrova::testing::TempDir dir("relay-kept");
    const auto state = dir / "relay";
    std::string blob(20 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>((i * 31 + i / 4096) % 251);
    {
        LocalRelay relay(keptIn(state));
        ASSERT_EQ(relay.request("PUT", "/v1/sessions/s/attachments/blob-1", blob, bearer).status, 200);
        ASSERT_TRUE(eventually([&] { return settled(relay); }));
        const auto files = blobFiles(state);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::file_size(files.front()), blob.size());
        EXPECT_LT(fs::file_size(state / "state.json"), 64u * 1024);
        EXPECT_EQ(zentrova::testing::fileMode(files.front()) & 0077, 0u);
        EXPECT_EQ(zentrova::testing::fileMode(state / "state.json") & 0077, 0u);
        EXPECT_EQ(zentrova::testing::fileMode(state / "blobs") & 0077, 0u);
        EXPECT_EQ(zentrova::testing::fileMode(state) & 0077, 0u);

        // Later changes rewrite the state, not the blob.
        const auto kept = identityOf(files.front());
        const auto before = identityOf(state / "state.json");
        change(relay, "one");
        change(relay, "two");
        ASSERT_TRUE(eventually([&] { return settled(relay); }));
        EXPECT_NE(identityOf(state / "state.json"), before);
        EXPECT_EQ(blobFiles(state), files);
        EXPECT_EQ(identityOf(files.front()), kept);
    }
    const auto numbers = [&] { return fileText(state / "state.json"); };
    EXPECT_NE(numbers().find(R"("kv-push":{"nextUpdate":3})"), std::string::npos) << numbers();
    EXPECT_NE(numbers().find(R"("realtime":{"nextMetadataUpdate":3})"), std::string::npos) << numbers();

    LocalRelay relay(keptIn(state));
    const auto answer = relay.request("GET", "/v1/sessions/s/attachments/blob-1", {}, bearer);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == blob) << answer.body.size() << " bytes";
    // The update numbers go on from where they were.
    change(relay, "three");
    ASSERT_TRUE(eventually([&] { return settled(relay); }));
    EXPECT_NE(numbers().find(R"("kv-push":{"nextUpdate":4})"), std::string::npos) << numbers();
    EXPECT_NE(numbers().find(R"("realtime":{"nextMetadataUpdate":4})"), std::string::npos) << numbers();
}

TEST(RelayKeptStateIntegrationTest, StoredObjectsReadBackAsWrittenFromTheFirstFormatAndTheCurrentOne) {
    zentrova::testing::TempDir dir("relay-kept-keys");
    const auto state = dir / "relay";
    // Objects whose one key is one of the file's own type marks, and keys that begin with "$".
    const std::vector<std::string> records{
        R"({"id":"map","metadata":{"$map":[["a",1]]}})",
        R"({"id":"set","metadata":{"$set":[1,2]}})",
        R"({"id":"bytes","metadata":{"$bytes":"AAE="}})",
        R"({"id":"blob","metadata":{"$blob":"00000000000000000000000000000000"}})",
        R"({"id":"dollars","metadata":{"$$map":[],"$":0,"plain":{"$set":"x","n":1}}})",
    };
    std::string sessions;
    for (const auto& record : records)
        sessions += (sessions.empty() ? "" : ",") + record;
    {
        LocalRelay relay(keptIn(state));
        ASSERT_EQ(relay
                      .request("POST", "/__relay/sessions",
                               R"({"token":"kept-token","sessions":[)" + sessions + "]}")
                      .status,
                  200);
        ASSERT_TRUE(eventually([&] { return settled(relay); }));
    }
    {
        LocalRelay relay(keptIn(state));
        const auto listed = relay.request("GET", "/v2/sessions", {}, bearer).body;
        for (const auto& record : records)
            EXPECT_NE(listed.find(record), std::string::npos) << record << " in " << listed;
    }

    // A state file of the first format: buffers in the JSON, keys as they were. It reads, and the
    // next write is in the current format with the blob in a file of its own.
    fs::remove_all(state);
    fs::create_directories(state);
    const std::string bytes(6000, 'b');
    std::string base64;
    {
        const auto encoded = zentrova::platform::BoundedCommandProcess::run(
            "/usr/bin/env", {"node", "-e", "process.stdout.write(Buffer.alloc(6000, 98).toString('base64'))"},
            std::nullopt, 20s);
        ASSERT_EQ(encoded.exitCode, 0);
        base64 = encoded.standardOutput;
    }
    std::ofstream(state / "state.json")
        << R"({"format":1,"families":{"relay":{"accounts":{"$map":[["kept-token",{"kv":{"$map":[]},"sessions":[{"id":"old","metadata":"m"}],"messages":{"$map":[]},"blobs":{"$map":[["s/blob-1",{"$bytes":")"
        << base64 << R"("}]]}}]]},"tokenStates":{"$map":[]},"tokenAccounts":{"$map":[]}}}})";
    LocalRelay relay(keptIn(state));
    EXPECT_EQ(relay.request("GET", "/v1/sessions/s/attachments/blob-1", {}, bearer).body, bytes);
    EXPECT_NE(relay.request("GET", "/v2/sessions", {}, bearer).body.find(R"("id":"old")"), std::string::npos);
    change(relay, "later");
    ASSERT_TRUE(eventually([&] { return settled(relay); }));
    EXPECT_EQ(fileText(state / "state.json").rfind(R"({"format":2,)", 0), 0u)
        << fileText(state / "state.json");
    ASSERT_EQ(blobFiles(state).size(), 1u);
    EXPECT_EQ(fileText(blobFiles(state).front()), bytes);
}

TEST(RelayKeptStateIntegrationTest, AWriteThatFailsLeavesTheEarlierStateAndLaterWritesStillHappen) {
    zentrova::testing::TempDir dir("relay-kept-fails");
    const auto state = dir / "relay";
    LocalRelay relay(keptIn(state));
    change(relay, "first");
    ASSERT_TRUE(eventually([&] { return settled(relay); }));
    const auto earlier = fileText(state / "state.json");

    // The part file's name taken by a folder: the next write cannot be made.
    fs::create_directory(state / "state.json.part");
    change(relay, "second");
    ASSERT_TRUE(eventually([&] {
        return relay.request("GET", "/__relay/kept-state").body.find("\"failed\":0") == std::string::npos;
    }));
    EXPECT_EQ(fileText(state / "state.json"), earlier);

    fs::remove(state / "state.json.part");
    change(relay, "third");
    ASSERT_TRUE(eventually([&] { return settled(relay); }));
    const auto now = fileText(state / "state.json");
    EXPECT_NE(now.find("\"second\""), std::string::npos) << now;
    EXPECT_NE(now.find("\"third\""), std::string::npos) << now;

    // Stopped while its last write cannot be made: it says so and ends with 1, not as a clean stop.
    fs::create_directory(state / "state.json.part");
    change(relay, "fourth");
    EXPECT_EQ(relay.stopWithStatus(), std::optional<int>(1));
    EXPECT_EQ(fileText(state / "state.json"), now);
    fs::remove(state / "state.json.part");
    LocalRelay again(keptIn(state));
    change(again, "fifth");
    EXPECT_EQ(again.stopWithStatus(), std::optional<int>(0));
    EXPECT_NE(fileText(state / "state.json").find("\"fifth\""), std::string::npos);
}

TEST(RelayKeptStateIntegrationTest, OneRelayKeepsAFolderAndACrashedOnesFolderIsTakenOver) {
    zentrova::testing::TempDir dir("relay-kept-lock");
    const auto state = dir / "relay";
    const auto script =
        (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/server.js").string();
    const auto second = [&] {
        return zentrova::platform::BoundedCommandProcess::run(
            "/usr/bin/env", {"node", script, "--port", "0", "--state-dir", state.string()}, std::nullopt,
            30s);
    };
    auto first = std::make_unique<LocalRelay>(keptIn(state));
    change(*first, "kept");
    ASSERT_TRUE(eventually([&] { return settled(*first); }));

    const auto refused = second();
    EXPECT_EQ(refused.exitCode, 3) << refused.standardOutput << refused.standardError;
    EXPECT_NE(
        refused.standardError.find("is kept by another relay (pid " + std::to_string(first->pid()) + ")"),
        std::string::npos)
        << refused.standardError;
    EXPECT_EQ(refused.standardOutput.find("relay listening"), std::string::npos);

    // Killed without a word (not yet reaped either): its folder is free for the next relay.
    ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
    LocalRelay next(keptIn(state));
    EXPECT_NE(next.request("GET", "/v2/sessions", {}, bearer).body.find("\"tag\":\"kept\""),
              std::string::npos);
    first.reset();
}

/// A process started from `program` with `arguments`, its output in `log`; killed and reaped at the
/// end where it still runs.
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& arguments, const fs::path& log) {
        const auto path =
            zentrova::platform::findExecutable(program, std::getenv("PATH") ? std::getenv("PATH") : "");
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (path && out >= 0) {
            zentrova::platform::SpawnRequest request;
            request.executablePath = *path;
            request.arguments = arguments;
            request.standardOutput = out;
            request.standardError = out;
            if (zentrova::platform::spawnChild(request, pid_) != 0)
                pid_ = -1;
        }
        if (out >= 0)
            ::close(out);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    /// The wait status once it has ended (within 30 s).
    std::optional<int> waitStatus() {
        for (int tries = 0; !status_ && tries < 1500; ++tries) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_)
                status_ = raw;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// The relay started by node itself on `state` (as scripts/run-local starts it).
std::unique_ptr<Started> relayOn(const fs::path& state, const fs::path& log) {
    const auto script =
        (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/server.js").string();
    return std::make_unique<Started>(
        "node", std::vector<std::string>{script, "--port", "0", "--state-dir", state.string()}, log);
}

/// The names of the lock and its part files in `folder`.
std::vector<std::string> lockNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& name : zentrova::testing::namesIn(folder))
        if (name.rfind("relay.lock", 0) == 0)
            names.push_back(name);
    return names;
}

/// The start time of process `pid` as a relay's lock names it.
std::string startOf(pid_t pid) {
    return std::to_string(zentrova::platform::ProcessHandle::startTicksOf(pid).value_or(0));
}

TEST(RelayKeptStateIntegrationTest, AStopAtAnyMomentOfTheStartGivesTheFolderUpAndTheNextRelayStarts) {
    zentrova::testing::TempDir dir("relay-kept-stop");
    const auto state = dir / "relay";
    // A state that takes a while to read, so that a stop often lands while the folder is held.
    std::string sessions;
    for (int i = 0; i < 20000; ++i)
        sessions +=
            (i == 0 ? "" : ",") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","metadata":"m"})";
    const std::string kept =
        R"({"format":2,"families":{"relay":{"accounts":{"$map":[["kept-token",{"kv":{"$map":[]},"sessions":[)" +
        sessions + R"(],"messages":{"$map":[]}}]]},"tokenStates":{"$map":[]},"tokenAccounts":{"$map":[]}}}})";
    fs::create_directories(state);
    std::ofstream(state / "state.json") << kept;
    for (int moment = 0; moment < 300; moment += 5) {
        SCOPED_TRACE("SIGTERM at " + std::to_string(moment) + " ms");
        const auto log = dir / ("relay-" + std::to_string(moment) + ".log");
        auto relay = relayOn(state, log);
        ASSERT_GT(relay->pid(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment));
        ASSERT_EQ(::kill(relay->pid(), SIGTERM), 0);
        const auto status = relay->waitStatus();
        ASSERT_TRUE(status);
        // Ended by the stop's default action before it took anything, or as a stop ends it.
        EXPECT_TRUE(WIFSIGNALED(*status) ? WTERMSIG(*status) == SIGTERM : WEXITSTATUS(*status) == 0)
            << *status << ": " << fileText(log);
        EXPECT_EQ(lockNamesIn(state), std::vector<std::string>{});
    }
    EXPECT_EQ(fileText(state / "state.json"), kept);
    LocalRelay next(keptIn(state));
    EXPECT_EQ(lockNamesIn(state), std::vector<std::string>{"relay.lock"});
}

TEST(RelayKeptStateIntegrationTest, TheRelayThatTakesTheFolderRemovesThePartFilesOfRelaysThatEnded) {
    zentrova::testing::TempDir dir("relay-kept-parts");
    const auto state = dir / "relay";
    fs::create_directories(state);
    // Pids of processes that ended (started and reaped here), and of some that live.
    const auto ended = [&] {
        Started done("true", {}, dir / "true.log");
        EXPECT_TRUE(done.waitStatus());
        return done.pid();
    };
    Started sleeper("sleep", {"600"}, dir / "sleep.log");
    Started other("sleep", {"600"}, dir / "sleep.log");
    ASSERT_GT(sleeper.pid(), 0);
    ASSERT_GT(other.pid(), 0);
    const auto lockOf = [](pid_t pid, const std::string& start) {
        return R"({"pid":)" + std::to_string(pid) + R"(,"start":")" + start + "\"}\n";
    };
    const pid_t me = ::getpid();
    struct Part {
        std::string name;
        std::string text;
        bool stays;
    };
    const pid_t gone = ended();
    const std::vector<Part> parts{
        // A start killed while it took the folder: its part file, whole, empty or half written.
        {"relay.lock." + std::to_string(gone), lockOf(gone, startOf(me)), false},
        {"relay.lock." + std::to_string(ended()), "", false},
        {"relay.lock." + std::to_string(ended()), R"({"pid":)", false},
        // A start killed while it took over a stale lock: that lock moved aside.
        {"relay.lock.stale." + std::to_string(ended()), lockOf(gone, "1"), false},
        // Its pid taken again by a process that is no relay.
        {"relay.lock." + std::to_string(other.pid()), lockOf(other.pid(), "1"), false},
        // Starts that are taking the folder now, one still writing its part file.
        {"relay.lock." + std::to_string(me), lockOf(me, startOf(me)), true},
        {"relay.lock.stale." + std::to_string(me), lockOf(gone, "1"), true},
        {"relay.lock." + std::to_string(sleeper.pid()), "", true},
    };
    for (const auto& part : parts)
        std::ofstream(state / part.name) << part.text;

    LocalRelay relay(keptIn(state));
    for (const auto& part : parts)
        EXPECT_EQ(fs::exists(state / part.name), part.stays) << part.name << " holding " << part.text;
    EXPECT_TRUE(fs::exists(state / "relay.lock"));
}

} // namespace
} // namespace zentrova::relay_kept_state
