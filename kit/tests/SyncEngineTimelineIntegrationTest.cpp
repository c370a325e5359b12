// Opening a session and paging its older history against the local relay: messages sealed under the
// session's data key as a computer posts them, a cold open that shows the newest 30 decrypted rows,
// and older pages down to the first message.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using kit::testing::listFixtureDataKey;
using kit::testing::listFixtureRequests;
using kit::testing::ListFixtureSession;
using kit::testing::seedListFixture;

class SyncEngineTimelineIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { relay_ = new zentrova::testing::LocalRelay(); }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    void SetUp() override { relay_->reset(); }

    static PeltoAPI relayClient(const SyncEngineHarness& harness) {
        Credentials credentials = harness.credentials;
        credentials.serverURL = *platform::Url::parse(relay_->baseURL());
        return PeltoAPI(credentials);
    }
    /// Posts `count` agent texts to the session as its computer would, sealed under its data key.
    static void post(SyncEngineHarness& harness, const std::string& sessionId, int count) {
        DataKeySessionEncryptor encryptor(listFixtureDataKey(sessionId));
        std::vector<OutgoingMessage> batch;
        for (int i = 1; i <= count; ++i) {
            const std::string plain =
                R"({"role":"agent","content":{"type":"text","text":"reply )" + std::to_string(i) + R"("}})";
            auto sealed = encryptor.encrypt(
                platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
            batch.push_back({Base64Coding::encode(sealed), "local-" + std::to_string(i)});
        }
        auto client = relayClient(harness);
        harness.run([&]() -> platform::Async<void> { (void)co_await client.sendMessages(sessionId, batch); });
    }
    static zentrova::testing::LocalRelay& relay() { return *relay_; }

private:
    static zentrova::testing::LocalRelay* relay_;
};

zentrova::testing::LocalRelay* SyncEngineTimelineIntegrationTest::relay_ = nullptr;

TEST_F(SyncEngineTimelineIntegrationTest, AColdOpenShowsTheNewestRowsAndOlderPagesReachTheFirst) {
    SyncEngineHarness harness;
    ListFixtureSession session;
    session.id = "c0";
    seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), {session});
    post(harness, "c0", 75);
    harness.make(relayClient(harness));
    auto engine = harness.engine;
    auto onStrand = [&](std::function<platform::Async<void>(SyncCoordinator&)> op) {
        harness.run([engine, op]() -> platform::Async<void> {
            std::function<platform::Async<void>()> body = [engine, op]() -> platform::Async<void> {
                co_await op(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        });
    };

    std::vector<TimelineMessage> rows;
    onStrand([&](SyncCoordinator& e) -> platform::Async<void> { rows = co_await e.openSession("c0"); });
    ASSERT_EQ(rows.size(), 30u) << "the newest 30, the session's record fetched by id first";
    EXPECT_EQ(rows.front().seq, 46);
    EXPECT_EQ(rows.back().seq, 75);
    EXPECT_EQ(rows.back().text, "reply 75");
    EXPECT_FALSE(rows.back().isEncryptedPlaceholder);
    // The computer's post went to the same path; the engine's reads are the ones with a position.
    std::vector<std::string> pages;
    for (const auto& url : listFixtureRequests(relay(), "/v3/sessions/c0/messages"))
        if (url.find("_seq=") != std::string::npos)
            pages.push_back(url);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("before_seq=2147483647"), std::string::npos);
    EXPECT_NE(pages[0].find("max_bytes=262144"), std::string::npos);

    std::vector<bool> more;
    for (int i = 0; i < 2; ++i)
        onStrand([&](SyncCoordinator& e) -> platform::Async<void> {
            more.push_back(co_await e.loadOlderMessages("c0"));
        });
    EXPECT_EQ(more, (std::vector<bool>{true, false}));
    harness.onEngine([](SyncCoordinator& e) {
        const auto& raw = e.rawTimelines["c0"];
        ASSERT_EQ(raw.size(), 75u);
        EXPECT_EQ(raw.front().seq, 1);
        EXPECT_EQ(e.timeline("c0").front().text, "reply 1");
        EXPECT_TRUE(e.olderHistoryEnded("c0"));
        EXPECT_FALSE(e.hasOlderMessages("c0"));
    });
    harness.advance(std::chrono::seconds(2));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
