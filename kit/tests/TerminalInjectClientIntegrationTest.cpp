// The phone's inject client against the local relay's key-value store, through the cached transport.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Inject/CachedKVTransport.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectClient.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Inject/TerminalKVCache.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using namespace std::chrono_literals;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::Clock;
using zentrova::platform::Json;

namespace {

class TerminalInjectClientIntegrationTest : public RelayEndpointFixture {
protected:
    void SetUp() override {
        relayClient = std::make_shared<PeltoAPI>(api("phone"));
        cache = std::make_shared<TerminalKVCache>([this] { return clock.now(); });
        client = TerminalInjectClient{.transport = std::make_shared<CachedKVTransport>(relayClient, cache),
                                      .encryptor = encryptor,
                                      .contentSecretKey = account.secretKey,
                                      .sessionId = "s1",
                                      .machineId = "m1"};
    }

    Clock::WallTime now() const { return clock.now(); }
    std::int64_t nowMs() const { return TerminalInject::nowMilliseconds(clock.now()); }
    TerminalInjectInbox storedInbox() {
        auto inbox = run<std::optional<TerminalInjectInbox>>([&] { return client.inbox(); });
        EXPECT_TRUE(inbox.has_value());
        return inbox.value_or(TerminalInjectInbox());
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& r : storedInbox().requests)
            out.push_back(r.id);
        return out;
    }
    /// The expected versions of the inbox writes, in order.
    std::vector<std::int64_t> writtenVersions() {
        std::vector<std::int64_t> out;
        for (const auto& r : requests("POST", "/v1/kv"))
            out.push_back(Json::parse(r["body"].get<std::string>())["mutations"][0]["version"]);
        return out;
    }
    void put(const std::string& key, const std::string& value) {
        run<KeyValuePutResult>([&]() -> Async<KeyValuePutResult> {
            auto current = co_await relayClient->get(key);
            co_return co_await relayClient->put(key, value, current ? current->version : -1);
        });
    }
    void post(const TerminalInjectRequest& request) {
        run([&]() -> Async<void> { co_await client.post(request, now()); });
    }
    TerminalInjectRequest snapshotRequest(std::string id) {
        auto r = TerminalInjectRequest::snapshot(now());
        r.id = std::move(id);
        return r;
    }

    std::shared_ptr<const DataKeySessionEncryptor> encryptor =
        std::make_shared<DataKeySessionEncryptor>(Bytes(32, 3));
    BoxKeyPair account = Box::keyPair(Bytes(32, 4));
    std::shared_ptr<PeltoAPI> relayClient;
    std::shared_ptr<TerminalKVCache> cache;
    TerminalInjectClient client;
};

} // namespace

TEST_F(TerminalInjectClientIntegrationTest, PostingCreatesTheInboxAndKeepsTheNewestSix) {
    EXPECT_EQ(run<std::optional<TerminalInjectInbox>>([&] { return client.inbox(); }), std::nullopt);
    post(snapshotRequest("r1"));
    EXPECT_EQ(writtenVersions(), std::vector<std::int64_t>{-1});
    auto inbox = storedInbox();
    EXPECT_EQ(inbox.v, 1);
    EXPECT_EQ(inbox.watchAt, nowMs());
    EXPECT_EQ(inbox.watchPaths, std::nullopt);
    ASSERT_EQ(inbox.requests.size(), 1u);

    clock.advance(5s);
    post(snapshotRequest("r1")); // the same id again: unchanged, but written anew
    EXPECT_EQ(ids(), std::vector<std::string>{"r1"});
    EXPECT_EQ(storedInbox().watchAt, nowMs());
    EXPECT_EQ(writtenVersions(), (std::vector<std::int64_t>{-1, 1}));

    for (int i = 2; i <= 7; ++i)
        post(snapshotRequest("r" + std::to_string(i)));
    EXPECT_EQ(ids(), (std::vector<std::string>{"r2", "r3", "r4", "r5", "r6", "r7"}));
}

TEST_F(TerminalInjectClientIntegrationTest, WritesDropExpiredRequestsAtTheirExactLimits) {
    const auto t = nowMs();
    auto aged = [&](std::string id, std::int64_t ageMs, bool waiting) {
        auto r = waiting ? TerminalInjectRequest::message("x", false, {}, true, false, true, now())
                         : TerminalInjectRequest::snapshot(now());
        r.id = std::move(id);
        r.createdAt = t - ageMs;
        return r;
    };
    TerminalInjectInbox inbox(0, {aged("wait1799", 1'799'000, true), aged("wait1801", 1'801'000, true),
                                  aged("quick61", 61'000, false), aged("quick60", 60'000, false)});
    put(TerminalInject::inboxKey("s1"), TerminalInjectCodec::seal(inbox, *encryptor));
    run([&]() -> Async<void> { co_await client.cancel("not-pending", now()); });
    EXPECT_EQ(ids(), (std::vector<std::string>{"wait1799", "quick60"}));
    EXPECT_EQ(storedInbox().watchAt, t);
}

TEST_F(TerminalInjectClientIntegrationTest, WatchReplacesOrKeepsTheWatchPaths) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("src/f" + std::to_string(i));
    run([&]() -> Async<void> { co_await client.watch(now(), ten); });
    EXPECT_EQ(storedInbox().watchPaths, std::vector<std::string>(ten.begin(), ten.begin() + 8));
    run([&]() -> Async<void> { co_await client.watch(now(), std::nullopt); });
    EXPECT_EQ(storedInbox().watchPaths->size(), 8u);
    post(snapshotRequest("r1"));
    run([&]() -> Async<void> { co_await client.cancel("r1", now()); });
    EXPECT_TRUE(storedInbox().requests.empty());
    EXPECT_EQ(storedInbox().watchPaths->size(), 8u);
    run([&]() -> Async<void> { co_await client.watch(now(), std::vector<std::string>{}); });
    EXPECT_EQ(storedInbox().watchPaths, std::nullopt);
}

TEST_F(TerminalInjectClientIntegrationTest, ConflictsAreRetriedWithTheVersionTheStoreNames) {
    post(snapshotRequest("r1")); // the inbox now stands at version 1
    relay.addFault(R"({"match": {"method": "POST", "path": "/v1/kv"}, "times": 1, "status": 409,
        "json": {"key": "terminal.in.s1", "version": 42}})");
    post(snapshotRequest("r2"));
    // 42 as named, then the store's own refusal names 1 again.
    EXPECT_EQ(writtenVersions(), (std::vector<std::int64_t>{-1, 1, 42, 1}));

    // A refusal that names no version: the next attempt uses the version read again.
    relay.addFault(
        R"({"match": {"method": "POST", "path": "/v1/kv"}, "times": 1, "status": 409, "body": "conflict"})");
    post(snapshotRequest("r4"));
    auto versions = writtenVersions();
    EXPECT_EQ(std::vector<std::int64_t>(versions.end() - 2, versions.end()),
              (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"r1", "r2", "r4"}));
}

TEST_F(TerminalInjectClientIntegrationTest, FourConflictsInARowGiveUpInBothEncodings) {
    // A rival that always wins: every write is refused, in each of the two forms relays use.
    const char* refusals[] = {
        R"({"match": {"method": "POST", "path": "/v1/kv"}, "status": 409, "json": {"key": "terminal.in.s1", "version": 9}})",
        R"({"match": {"method": "POST", "path": "/v1/kv"}, "status": 200,
            "json": {"success": false, "errors": [{"key": "terminal.in.s1", "version": 9}]}})",
    };
    for (const char* refusal : refusals) {
        SCOPED_TRACE(refusal);
        relay.reset();
        relay.addFault(refusal);
        auto error = failure([&]() -> Async<void> { co_await client.post(snapshotRequest("r1"), now()); });
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), UsagePublishError);
        EXPECT_EQ(writtenVersions(), (std::vector<std::int64_t>{-1, 9, 9, 9}));
        EXPECT_EQ(requests("GET", "/v1/kv/terminal.in.s1").size(), 4u);
    }
}

TEST_F(TerminalInjectClientIntegrationTest, UnreadableDocumentsReadAsAbsentAndAreReplacedOnWrite) {
    put(TerminalInject::statusKey("s1"), "%%%");
    EXPECT_EQ(run<std::optional<TerminalInjectStatus>>([&] { return client.status(); }), std::nullopt);
    put(TerminalInject::capabilityKey("m1"), Base64Coding::encode(Bytes{0x02, 0, 0}));
    EXPECT_EQ(run<std::optional<TerminalInjectCapability>>([&] { return client.capability(); }),
              std::nullopt);
    cache->remove(TerminalInject::capabilityKey("m1"));
    TerminalInjectCapability capability(true, nowMs(), true, true, true, true, true, true, true);
    put(TerminalInject::capabilityKey("m1"),
        TerminalInjectCodec::sealCapability(capability, account.publicKey));
    EXPECT_EQ(run<std::optional<TerminalInjectCapability>>([&] { return client.capability(); }), capability);

    // An inbox sealed under an older session key is overwritten, with its stored version expected.
    DataKeySessionEncryptor older(Bytes(32, 8));
    put(TerminalInject::inboxKey("s1"),
        TerminalInjectCodec::seal(TerminalInjectInbox(1, {snapshotRequest("old")}), older));
    post(snapshotRequest("new"));
    EXPECT_EQ(ids(), std::vector<std::string>{"new"});
    EXPECT_EQ(writtenVersions().back(), 1);

    relay.addFault(R"({"match": {"method": "GET", "path": "/v1/kv/terminal.st.s1"}, "status": 500})");
    EXPECT_ANY_THROW(run<std::optional<TerminalInjectStatus>>([&] { return client.status(); }));
}
