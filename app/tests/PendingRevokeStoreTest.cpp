/*
 * Runs a file-backed list of tokens still waiting to be revoked through its add, remove and retry
 * operations in real temporary directories. A scripted account API stands in for the server: it
 * records each logout call and then throws or returns as the test planned for that token. A helper
 * drives the store's coroutine retry to its end, so each test reads a plain boolean. The tests
 * compare that result with the tokens the store reports, the calls the API saw and the file on
 * disk.
 */
#include "app/Daemon/PendingRevokeStore.hpp"

#include "kit/Auth/AccountError.hpp"
#include "platform/Files.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
using platform::Async;
using zentrova::testing::TempDir;

namespace {

class ScriptedAccountAPI final : public zentrova::testing::UnscriptedAccountAPI {
public:
    std::map<std::string, std::function<void()>> outcomes; ///< per token: throw or return
    std::vector<std::string> calls;
    Async<void> logout(std::string token) override {
        // Recorded before the outcome runs, so a logout that throws still shows up in calls. A
        // token with no planned outcome succeeds.
        calls.push_back(token);
        if (auto it = outcomes.find(token); it != outcomes.end())
            it->second();
        co_return;
    }
};

bool retry(const PendingRevokeStore& store, kit::AccountAPI& api) {
    platform::MainQueue queue;
    bool result = false;
    // The lambda writes to result by reference, which holds because the queue is run until the
    // coroutine ends, before this function returns.
    platform::runToCompletion(queue, [&]() -> Async<void> { result = co_await store.retry(api); });
    return result;
}

std::string pendingContent(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(PendingRevokeStoreTest, KeepsAnOwnerOnlyListThatExistsOnlyWhileNotEmpty) {
    TempDir dir;
    PendingRevokeStore store(dir / "home/pending-revoke.json");
    EXPECT_TRUE(store.pendingTokens().empty());
    store.add("a");
    store.add("b");
    // A repeated add changes nothing: the list stays a, b in the order of the first adds.
    store.add("a");
    EXPECT_EQ(store.pendingTokens(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(pendingContent(store.fileURL()), R"({"tokens":["a","b"]})");
    struct stat info {};
    ASSERT_EQ(::stat(store.fileURL().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    store.remove("a");
    store.remove("b");
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));

    // A malformed file reads as empty and is replaced (or deleted) by the next change.
    dir.write("home/pending-revoke.json", R"({"tokens":"a"})");
    EXPECT_TRUE(store.pendingTokens().empty());
    store.remove("x");
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
}

TEST(PendingRevokeStoreTest, AFileThatCannotBeReadIsNeverOverwritten) {
    TempDir dir;
    auto path = dir / "pending-revoke.json";
    std::filesystem::create_directory(path); // reading fails, as on an I/O error
    PendingRevokeStore store(path);
    EXPECT_THROW(store.add("new"), platform::FileError);
    // Unlike add, remove must not throw here; an escaping exception would fail the test.
    store.remove("new");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    ScriptedAccountAPI api;
    EXPECT_FALSE(retry(store, api)); // what is owed is unknown
    EXPECT_TRUE(api.calls.empty());
}

TEST(PendingRevokeStoreTest, RetryRevokesEachTokenAndKeepsThoseThatFailedForOtherReasons) {
    TempDir dir;
    PendingRevokeStore store(dir / "pending-revoke.json");
    ScriptedAccountAPI api;
    // With nothing pending, retry reports success without calling the API.
    EXPECT_TRUE(retry(store, api));
    EXPECT_TRUE(api.calls.empty());

    for (const char* token : {"offline", "accepted", "unknown-token", "revoked", "limited"})
        store.add(token);
    api.outcomes["offline"] = [] { throw std::runtime_error("connection refused"); };
    api.outcomes["unknown-token"] = [] {
        throw kit::AccountError(kit::AccountError::Code::invalidCredentials);
    };
    api.outcomes["revoked"] = [] { throw kit::AccountError(kit::AccountError::Code::deviceRevoked); };
    api.outcomes["limited"] = [] { throw kit::AccountError::rateLimited(std::chrono::seconds(30)); };
    EXPECT_FALSE(retry(store, api));
    EXPECT_EQ(api.calls,
              (std::vector<std::string>{"offline", "accepted", "unknown-token", "revoked", "limited"}));
    // Of the five, "accepted" returned normally, while "unknown-token" and "revoked" failed with
    // codes that leave nothing to revoke, so all three are dropped. The connection error and the
    // rate limit may pass, so those two stay in their old order and retry returns false.
    EXPECT_EQ(store.pendingTokens(), (std::vector<std::string>{"offline", "limited"}));

    // Without planned outcomes the two remaining tokens now succeed, which empties the list and
    // removes the file.
    api.outcomes.clear();
    api.calls.clear();
    EXPECT_TRUE(retry(store, api));
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));

    // A token listed twice is tried for each entry; the first success removes both.
    dir.write("pending-revoke.json", R"({"tokens":["t","t"]})");
    api.calls.clear();
    EXPECT_TRUE(retry(store, api));
    EXPECT_EQ(api.calls, (std::vector<std::string>{"t", "t"}));
    EXPECT_TRUE(store.pendingTokens().empty());
}
