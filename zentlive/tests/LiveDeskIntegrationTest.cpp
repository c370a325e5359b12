// A live session against the desk stand-in (testing/relay/desk.js) through the local relay, with a
// real RFB server (Xtigervnc) behind the stand-in.

#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/DeskServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "zentlive/ZentLiveSession.hpp"
#include "zentlive/tests/LiveDeskStandIn.hpp"
#include "zentlive/tests/LiveTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using zentrova::platform::Async;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::Runtime;

using zentrova::zentlive::livetest::LiveDeskStandIn;
using zentrova::zentlive::livetest::LiveDeskVisit;

// Takes one session through its whole life: welcome, first picture, lease taken, renewed and
// released, then stop. Each step is spawned on the queue and awaited with a time limit before the
// next one starts, which is what makes the order in the desk's journal predictable.
TEST(LiveDeskIntegrationTest, WelcomeRealScreenAndTheLeaseAsTheDeskSawIt) {
    constexpr int width = 800, height = 600;
    // Locals are destroyed in reverse order, so the desk process is stopped before the relay and
    // the screen server it was pointed at. Keep the server and relay declared first.
    zentrova::testing::DeskServer vnc(width, height);
    zentrova::testing::LocalRelay relay;
    // Both ends get the same random key: the desk on its command line and the phone through its
    // configuration.
    const Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk(relay.baseURL(), machineKey, vnc.port(), width, height);
    MainQueue queue;
    // Static, so it is still there for anything that refers to it after the test body has
    // returned.
    static zentrova::platform::SystemSleeper sleeper;

    auto config = livetest::phoneConfig(machineKey, relay.baseURL());
    // A renewal interval of 0.2 is short enough for a renewal to happen while the test waits; the
    // other tests pass 5.
    auto deps = livetest::systemDependencies(sleeper, 0.2);
    deps.client.transport = [&desk](std::string, std::string method,
                                    std::string params) -> Async<std::string> {
        // The session's calls go straight to the desk process as one blocking exchange. The params
        // arrive as JSON text and are parsed first, so that they are nested as a value and not as
        // a quoted string.
        co_return desk.post("/call", Json{{"method", method}, {"params", Json::parse(params)}}.dump());
    };
    auto session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
    std::vector<LiveSessionEvent> events;
    bool ended = false;
    // Collects events until the channel runs dry and then sets ended. The channel is taken and the
    // collector spawned before start(), so it is in place for the session's first event.
    Runtime::spawn(queue.executor(), [&, channel = session->events()]() -> Async<void> {
        while (auto event = co_await channel.next())
            events.push_back(std::move(*event));
        ended = true;
    });
    auto has = [&](LiveSessionEvent::Kind kind) {
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
    };
    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->start(); });

    // Waiting for "or ended" lets a session that closes early stop the wait at once instead of
    // using up the full 20 seconds; the next assertion then tells the two outcomes apart.
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::welcome) || ended; }, 20s));
    ASSERT_FALSE(ended) << "closed early";
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::frameUpdated) || ended; }, 20s));
    std::shared_ptr<LiveFramebuffer> framebuffer;
    // The framebuffer is fetched by a coroutine, so the pointer stays null until that has run on
    // the queue. Its size must match that of the real screen server.
    Runtime::spawn(queue.executor(), [&]() -> Async<void> { framebuffer = co_await session->framebuffer(); });
    ASSERT_TRUE(queue.runUntil([&] { return framebuffer != nullptr; }, 5s));
    EXPECT_EQ(framebuffer->width(), width);
    EXPECT_EQ(framebuffer->height(), height);

    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->acquireLease(); });
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::leaseAcquired) || ended; }, 10s));
    // The lease is renewed while it is held: the desk has seen a renewal before the release. A
    // loaded machine may take longer than a few renewal periods for the first.
    auto controlTypes = [&desk] {
        // Neighbouring equal types are folded into one. How many renewals fit in depends on the
        // machine's speed, so renew, renew, renew is listed as a single renew and the final
        // comparison can be exact.
        std::vector<std::string> types;
        const Json journal = Json::parse(desk.post("/journal", ""));
        for (const auto& control : journal["controls"])
            if (types.empty() || types.back() != control["type"].get<std::string>())
                types.push_back(control["type"]);
        return types;
    };
    // Each check of this condition fetches the journal again, since renewals are seen here only
    // through what the desk recorded.
    ASSERT_TRUE(queue.runUntil(
        [&] {
            const auto types = controlTypes();
            return std::find(types.begin(), types.end(), "lease.renew") != types.end() || ended;
        },
        10s));
    Runtime::spawn(queue.executor(), [session]() -> Async<void> {
        co_await session->releaseLease(LiveControl::ReleaseReason::user);
    });
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::lease) || ended; }, 10s));
    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->stop(); });
    ASSERT_TRUE(queue.runUntil([&] { return ended; }, 10s));
    EXPECT_EQ(events.back(), LiveSessionEvent::closed(LiveCloseReason::of(LiveCloseReason::Kind::byUser)));

    // The closed event comes first; the bye still leaves with the drain.
    std::vector<std::string> types;
    // The result is not asserted: if no bye arrives within 5 seconds, the comparison below fails
    // and prints the types that did.
    queue.runUntil(
        [&] {
            types = controlTypes();
            return !types.empty() && types.back() == "bye";
        },
        5s);
    EXPECT_EQ(types,
              (std::vector<std::string>{"hello", "lease.acquire", "lease.renew", "lease.release", "bye"}));
}

// The first session takes the lease and is suspended; its hold token then goes into the
// configuration of a second session, which must have the lease from its welcome on without asking
// for it.
TEST(LiveDeskIntegrationTest, ASuspendedSessionsHoldTokenLetsTheNextOneResume) {
    constexpr int width = 640, height = 480;
    zentrova::testing::DeskServer vnc(width, height);
    zentrova::testing::LocalRelay relay;
    const Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk(relay.baseURL(), machineKey, vnc.port(), width, height);
    MainQueue queue;
    static zentrova::platform::SystemSleeper sleeper;

    // Held through a shared pointer that the collecting coroutine copies, so the event list lives
    // as long as something may still add to it.
    struct Visit {
        std::shared_ptr<ZentLiveSession> session;
        std::vector<LiveSessionEvent> events;
        bool ended = false;
        bool has(LiveSessionEvent::Kind kind) const {
            return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
        }
    };
    // Starts a session and returns without waiting for it. Without a token it begins afresh; with
    // one it tries to resume.
    auto visit = [&](std::optional<std::string> resume) {
        auto v = std::make_shared<Visit>();
        auto config = livetest::phoneConfig(machineKey, relay.baseURL());
        config.resumeToken = std::move(resume);
        auto deps = livetest::systemDependencies(sleeper, 5);
        deps.client.transport = [&desk](std::string, std::string method,
                                        std::string params) -> Async<std::string> {
            co_return desk.post("/call", Json{{"method", method}, {"params", Json::parse(params)}}.dump());
        };
        v->session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
        Runtime::spawn(queue.executor(), [v, channel = v->session->events()]() -> Async<void> {
            while (auto event = co_await channel.next())
                v->events.push_back(std::move(*event));
            v->ended = true;
        });
        Runtime::spawn(queue.executor(),
                       [session = v->session]() -> Async<void> { co_await session->start(); });
        return v;
    };
    // Turns the asynchronous snapshot into a plain call by running the queue until the answer is
    // there. The coroutine writes into a local by reference, so it has to finish before this
    // returns.
    auto snapshot = [&](const std::shared_ptr<ZentLiveSession>& session) {
        std::optional<ZentLiveSession::Snapshot> s;
        Runtime::spawn(queue.executor(), [&]() -> Async<void> { s = co_await session->snapshot(); });
        queue.runUntil([&] { return s.has_value(); }, 5s);
        return *s;
    };

    auto first = visit(std::nullopt);
    ASSERT_TRUE(
        queue.runUntil([&] { return first->has(LiveSessionEvent::Kind::welcome) || first->ended; }, 20s));
    Runtime::spawn(queue.executor(), [s = first->session]() -> Async<void> { co_await s->acquireLease(); });
    ASSERT_TRUE(queue.runUntil(
        [&] { return first->has(LiveSessionEvent::Kind::leaseAcquired) || first->ended; }, 10s));
    // Suspending ends the event stream, as a stop does, but the session must still report a hold
    // token afterwards, which is read next.
    Runtime::spawn(queue.executor(), [s = first->session]() -> Async<void> { co_await s->suspend(); });
    ASSERT_TRUE(queue.runUntil([&] { return first->ended; }, 10s));
    const auto token = snapshot(first->session).holdToken;
    ASSERT_TRUE(token);

    auto second = visit(token);
    ASSERT_TRUE(
        queue.runUntil([&] { return second->has(LiveSessionEvent::Kind::welcome) || second->ended; }, 20s));
    ASSERT_FALSE(second->ended);
    // The lookup cannot miss, because the wait succeeded and the session has not ended, so a
    // welcome is in the list. The reference points into a vector that may grow whenever the queue
    // runs, so it is read before the next snapshot.
    const auto& welcome = *std::find_if(second->events.begin(), second->events.end(), [](const auto& e) {
        return e.kind == LiveSessionEvent::Kind::welcome;
    });
    EXPECT_TRUE(welcome.lease.mine);
    const auto resumed = snapshot(second->session);
    EXPECT_TRUE(resumed.holding);
    // Resuming keeps the same token; it is not exchanged for a new one.
    EXPECT_EQ(resumed.holdToken, token);
    Runtime::spawn(queue.executor(), [s = second->session]() -> Async<void> { co_await s->stop(); });
    ASSERT_TRUE(queue.runUntil([&] { return second->ended; }, 10s));
    // The condition is never true, so this simply runs the queue for the full 300 ms.
    queue.runUntil([] { return false; }, 300ms); // the last frames leave
}

TEST(LiveDeskIntegrationTest, ScriptedBusyAndDeniedLeaseAnswers) {
    constexpr int width = 640, height = 480;
    zentrova::testing::DeskServer vnc(width, height);
    zentrova::testing::LocalRelay relay;
    const Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk(relay.baseURL(), machineKey, vnc.port(), width, height);
    MainQueue queue;
    LiveDeskVisit visit(queue, relay, desk, machineKey, 5);
    using K = LiveSessionEvent::Kind;
    ASSERT_TRUE(queue.runUntil([&] { return visit.count(K::welcome) == 1 || visit.ended; }, 20s));
    // The argument is the total of grants and denials since the session began, not the number
    // expected from this call, so successive calls pass 1, 2 and 3.
    auto acquire = [&](std::size_t answers) {
        visit.act(queue, [](ZentLiveSession& s) { return s.acquireLease(); });
        return queue.runUntil(
            [&] {
                return visit.count(K::leaseAcquired) + visit.count(K::leaseDenied) == answers || visit.ended;
            },
            10s);
    };

    // One busy answer is retried with the same request and then granted.
    desk.post("/script", R"({"lease":["busy"]})");
    ASSERT_TRUE(acquire(1));
    EXPECT_EQ(visit.count(K::leaseAcquired), 1u);
    // Gives the lease back so that the next request starts without one.
    visit.act(queue, [](ZentLiveSession& s) { return s.releaseLease(LiveControl::ReleaseReason::user); });
    ASSERT_TRUE(queue.runUntil([&] { return visit.count(K::lease) == 1 || visit.ended; }, 10s));

    // Busy twice ends the request as denied "busy"; a denial carries the desk's reason.
    desk.post("/script", R"({"lease":["busy","busy","denied"]})");
    // This request uses up both busy entries, one for the first try and one for its only retry,
    // which leaves "denied" for the request after it.
    ASSERT_TRUE(acquire(2));
    EXPECT_EQ(visit.events.back(), LiveSessionEvent::leaseDenied("busy"));
    ASSERT_TRUE(acquire(3));
    EXPECT_EQ(visit.events.back(), LiveSessionEvent::leaseDenied("agent-active"));
    // Busy answers are dealt with inside the lease request: none surfaces as a daemon error, and
    // the session stays open.
    EXPECT_EQ(visit.count(K::daemonError), 0u);
    EXPECT_FALSE(visit.ended);

    // The desk saw each request twice after a busy answer, under the same id.
    std::vector<std::string> acquires;
    const Json journal = Json::parse(desk.post("/journal", ""));
    for (const auto& control : journal["controls"])
        if (control["type"] == "lease.acquire")
            acquires.push_back(control["reqId"]);
    // Two tries for the granted request, two for the one that stayed busy and one for the denied
    // one make five. Entries 0 and 1 share an id, so do 2 and 3, and 4 stands alone.
    ASSERT_EQ(acquires.size(), 5u);
    EXPECT_EQ(acquires[0], acquires[1]);
    EXPECT_EQ(acquires[2], acquires[3]);
    EXPECT_NE(acquires[1], acquires[2]);
    EXPECT_NE(acquires[3], acquires[4]);
    visit.act(queue, [](ZentLiveSession& s) { return s.stop(); });
    ASSERT_TRUE(queue.runUntil([&] { return visit.ended; }, 10s));
    queue.runUntil([] { return false; }, 300ms); // the last frames leave
}

TEST(LiveDeskIntegrationTest, AFlippedBitEitherWayEndsTheSessionAsLinkDamaged) {
    constexpr int width = 640, height = 480;
    zentrova::testing::DeskServer vnc(width, height);
    zentrova::testing::LocalRelay relay;
    const Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk(relay.baseURL(), machineKey, vnc.port(), width, height);
    using K = LiveSessionEvent::Kind;
    // Each direction gets its own queue and session, while relay, desk and screen server are
    // shared. The loop variable is a std::string so that the comparison further down is of text
    // and not of pointers.
    for (const std::string from : {"phone", "daemon"}) {
        MainQueue queue;
        LiveDeskVisit visit(queue, relay, desk, machineKey, 5);
        // Waits for a picture first, so the fault strikes a session that is fully open and not one
        // still in its handshake.
        ASSERT_TRUE(queue.runUntil([&] { return visit.count(K::frameUpdated) > 0 || visit.ended; }, 20s))
            << from;
        ASSERT_FALSE(visit.ended) << from;
        relay.request("POST", "/__zent-stream/faults", Json{{"kind", "flip"}, {"from", from}}.dump());
        // A frame each way: the quality change to the desk, the lease grant from it.
        if (from == "phone")
            visit.act(queue, [](ZentLiveSession& s) { return s.setQuality(LiveQualityProfile::saver); });
        else
            visit.act(queue, [](ZentLiveSession& s) { return s.acquireLease(); });
        ASSERT_TRUE(queue.runUntil([&] { return visit.ended; }, 10s)) << from;
        // The reason must be the same whichever end sent the damaged frame, and the closed event
        // must be the last one.
        EXPECT_EQ(visit.events.back(),
                  LiveSessionEvent::closed(LiveCloseReason::of(LiveCloseReason::Kind::linkDamaged)))
            << from;
    }
}
