// The change feed of the selected conversation against the local relay's realtime channel: no
// connection for a missing or foreign account, ticks on connecting and after a drop, none for other
// sessions or activity, one waiting tick for a burst, and a closed connection once the stream is dropped.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/SessionsWindow/SelectedConversationChanges.hpp"

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/relay/RealtimeRelayControl.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Async;
using platform::Json;
using namespace std::chrono_literals;

// Each test gets its own relay and account. The account sits behind a shared pointer that the
// feed's source reads, so a test can swap or clear it after the feed was made. The control drives
// the same relay, so pushes and faults reach the connections that the feed opens.
struct FeedFixture {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    UsageAccountContext account;
    std::shared_ptr<std::optional<UsageAccountContext>> current =
        std::make_shared<std::optional<UsageAccountContext>>();
    AccountTranscriptVersion version;

    FeedFixture() {
        account.serverURL = *platform::Url::parse(relay.baseURL());
        account.token = "token-1";
        account.contentPublicKey = platform::Bytes(32, 7);
        account.machineId = "mac-1";
        *current = account;
        // Built from the account's own server, key and machine, so by default it belongs to the
        // account. Tests make a foreign version by changing one of these fields in a copy.
        version = {account.serverURL, account.contentPublicKey, "mac-1", "s1", 4, 1, 0, true, std::nullopt};
    }

    // The source captures a copy of the pointer, not the account, so each call sees the account as
    // it is then and does not depend on the fixture's address.
    SelectedConversationChanges changes() const {
        auto source = current;
        return SelectedConversationChanges::live(
            [source] { return *source; }, {}, platform::Runtime::pool(),
            zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
            zentrova::kit::PeltoDiagnostics::shared());
    }

    Json connections() const { return Json::parse(control.journal())["connections"]; }
    int openConnections() const {
        int n = 0;
        // A journal entry stays after its connection ends, so an open one is told by being
        // connected with a reason that is absent or null.
        for (const auto& c : connections())
            n += c["connected"] == true && (!c.contains("reason") || c["reason"].is_null()) ? 1 : 0;
        return n;
    }

    /// The next item of the stream within `timeout`: a tick, the end, or nothing in time.
    std::optional<bool> next(ConversationTickStream& ticks, std::chrono::milliseconds timeout = 10s) {
        // The wait runs on a queue pumped by the test thread, so the lambdas can write to these
        // locals without a lock.
        platform::MainQueue queue;
        std::optional<bool> got;
        bool finished = false;
        auto task = platform::Runtime::spawn(
            queue.executor(), [&]() -> Async<void> { got = co_await ticks.next(); },
            [&](std::exception_ptr) { finished = true; });
        if (!queue.runUntil([&] { return got.has_value(); }, timeout)) {
            // The coroutine refers to locals of this function. After a timeout it is cancelled and
            // the queue pumped until it reports its end, so that it does not write to them after
            // the return.
            task.cancel();
            queue.runUntil([&] { return finished; }, 5s);
        }
        // An empty result means nothing came in time, false means the stream ended and true is a
        // tick. That is why the tests compare with false for an end but use EXPECT_FALSE for
        // silence.
        return got;
    }

    void update(const std::string& body) const {
        control.push(R"({"event": "update", "payload": {"id": "u", "seq": 1, "createdAt": 2, "body": )" +
                     body + "}}");
    }
};

std::string newMessage(const std::string& sid) {
    return R"({"t": "new-message", "sid": ")" + sid +
           R"(", "message": {"id": "m1", "seq": 5, "content": {"t": "encrypted", "c": "AA=="}, "createdAt": 1, "updatedAt": 1}})";
}

TEST(SelectedConversationChangesTest, AMissingOrForeignAccountEndsTheStreamWithoutConnecting) {
    FeedFixture f;
    auto foreign = f.version;
    foreign.machine = "mac-2";
    auto otherAccount = f.version;
    otherAccount.account = platform::Bytes(32, 8);
    auto changes = f.changes();
    for (const auto& version : {foreign, otherAccount}) {
        auto ticks = changes.stream(version);
        EXPECT_EQ(f.next(ticks), false);
    }
    *f.current = std::nullopt;
    auto ticks = changes.stream(f.version);
    EXPECT_EQ(f.next(ticks), false);
    EXPECT_TRUE(f.connections().empty());
}

TEST(SelectedConversationChangesTest, TicksOnConnectingAndForChangesOfTheFollowedSessionOnly) {
    FeedFixture f;
    auto ticks = f.changes().stream(f.version);
    ASSERT_EQ(f.next(ticks), true) << "the connection came up";
    auto connection = f.connections().at(0);
    EXPECT_EQ(connection["auth"]["peltoClient"], "zentrova-mac-window/1.0");
    EXPECT_EQ(connection["auth"]["appState"], "background");

    // The two events to be ignored go first. One tick followed by 500 ms of silence then shows
    // that the deletion alone was reported.
    f.update(newMessage("s2"));
    f.control.push(R"({"event": "ephemeral", "payload": {"type": "activity", "id": "s1", "active": true,
        "activeAt": 5, "thinking": false}})");
    f.update(R"({"t": "delete-session", "sid": "s1"})");
    EXPECT_EQ(f.next(ticks), true);
    EXPECT_FALSE(f.next(ticks, 500ms)) << "other sessions and activity give no tick";

    // A burst while the consumer is busy leaves one waiting tick.
    for (int i = 0; i < 3; ++i)
        f.update(newMessage("s1"));
    ASSERT_TRUE(zentrova::testing::eventually([&] { return ticks.hasWaitingTick(); }, 10s));
    // The first update already sets the waiting tick. The pause lets the other two arrive before
    // it is taken, as a late one would tick again and fail the silence check below.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.next(ticks), true);
    EXPECT_FALSE(ticks.hasWaitingTick());
    EXPECT_FALSE(f.next(ticks, 300ms));

    // After a dropped connection the reconnection ticks again.
    f.control.addFault(R"({"kind": "drop"})");
    EXPECT_EQ(f.next(ticks, 20s), true);
    EXPECT_GE(f.connections().size(), 2u);
}

TEST(SelectedConversationChangesTest, DroppingTheStreamClosesItsConnection) {
    FeedFixture f;
    auto changes = f.changes();
    {
        // The streams end with this block while the feed itself lives on, so the closing must come
        // from the streams.
        auto ticks = changes.stream(f.version);
        ASSERT_EQ(f.next(ticks), true);
        auto other = changes.stream(f.version);
        ASSERT_EQ(f.next(other), true);
        EXPECT_EQ(f.openConnections(), 2) << "each stream has a connection of its own";
    }
    // The relay notices a close some time after the stream is gone, so the count is polled.
    EXPECT_TRUE(zentrova::testing::eventually([&] { return f.openConnections() == 0; }, 10s));
}

} // namespace
} // namespace zentrova::app
