// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/tests/TerminalInjectServiceTestSupport.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace test;
using Ack = kit::TerminalInjectAck;
using Kind = kit::TerminalInjectRequest::Kind;
using State = kit::TerminalInjectState;
using Service = TerminalInjectService;

// Runs the service's inbox pass for one session against a scripted terminal and a test key-value
// relay. Each test builds an inbox, hands it to pass() and reads the result from the calls the
// injector recorded, from the session's status document and from the service's own state. Passes
// on one harness share that state, so what an earlier pass marked as handled decides what a later
// one types. A case that needs a clean start builds its own ServiceHarness.
struct SessionTest : ::testing::Test {
    ServiceHarness h;
    Service::SessionMap sessions = h.oneSession();
    const std::string key = "direct|s1";

    // Seals the inbox with the session's key and runs one pass. The result is the one process()
    // gives: true for a watched inbox, false for one that is dropped early.
    bool pass(const kit::TerminalInjectInbox& inbox) {
        return h.process(h.inboxEntry("s1", key, inbox), sessions);
    }
    // A missing status document makes value() throw, so the test fails instead of seeing an empty
    // list.
    std::vector<Ack> acks() { return h.status("s1", key).value().acks; }
    const Ack* ackOf(const std::string& id) {
        // The static copy keeps the returned pointer valid after the call, but only until the next
        // ackOf() or outcome(), which refills it.
        static std::vector<Ack> kept;
        kept = acks();
        for (const auto& a : kept)
            if (a.id == id && !a.isHeld())
                return &a;
        return nullptr;
    }
    // A held request has no final ack and reads as "none"; a refusal with the reason "expired"
    // reads as "refused:expired".
    std::string outcome(const std::string& id) {
        const auto* a = ackOf(id);
        if (!a)
            return "none";
        return std::string(kit::terminalInjectAckResultNames.name(a->result)) +
               (a->reason ? ":" + *a->reason : "");
    }
};

TEST_F(SessionTest, IntakeStopsPublishNothing) {
    const auto inbox = h.watchedInbox({h.send("r1", "hi")});
    // Each of these four entries breaks one thing: the entry's key, a session outside the map, a
    // value sealed with another session key, and a value that cannot be decoded. None may leave a
    // put, a terminal call or a handled mark.
    EXPECT_FALSE(h.process({"terminal.st.s1", h.inboxEntry("s1", key, inbox).value, 0}, sessions));
    EXPECT_FALSE(h.process(h.inboxEntry("other", key, inbox), sessions));
    EXPECT_FALSE(h.process(h.inboxEntry("s1", "direct|wrong", inbox), sessions));
    EXPECT_FALSE(h.process({kit::TerminalInject::inboxKey("s1"), "not base64!", 0}, sessions));
    EXPECT_EQ(h.kv->count("put"), 0);
    EXPECT_TRUE(h.injector->calls.empty());
    EXPECT_TRUE(h.state().handled.empty());

    // Not watched, nothing pending: one decryption and no key-value traffic.
    kit::TerminalInjectInbox idle(h.nowMs() - 30'000, {});
    // The watch stamp is 30 000 ms old, which already counts as not watched.
    EXPECT_FALSE(pass(idle));
    EXPECT_EQ(h.kv->count("get") + h.kv->count("put"), 0);
    // Watched: the terminal is read and the status published.
    EXPECT_TRUE(pass(h.watchedInbox({})));
    EXPECT_EQ(h.injector->observes, 1);
    ASSERT_TRUE(h.status("s1", key));
    // A watch stamp too far off to subtract is simply not watched.
    EXPECT_FALSE(pass(kit::TerminalInjectInbox(std::numeric_limits<std::int64_t>::min(), {})));
}

TEST_F(SessionTest, SendsAreAnsweredOnceInCreationOrder) {
    // The last argument is the request's age in milliseconds, so creation order is early (1000),
    // its duplicate (500), late (0), unlike the inbox order. Of the two requests named "early"
    // only the older one is typed.
    auto late = h.send("late", "second", 0);
    auto early = h.send("early", "first", 1000);
    auto duplicate = h.send("early", "again", 500);
    EXPECT_TRUE(pass(h.watchedInbox({late, early, duplicate})));
    EXPECT_EQ(h.injector->texts, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(outcome("early"), "sent");
    EXPECT_EQ(outcome("late"), "sent");
    const auto st = h.state();
    EXPECT_TRUE(st.handled.contains("early"));
    EXPECT_FALSE(st.dirty.contains("s1"));
    // The same inbox again types nothing.
    pass(h.watchedInbox({late, early}));
    EXPECT_EQ(h.injector->texts.size(), 2u);
}

TEST_F(SessionTest, ARestartRestoresLostAcksWithTheirDraftsAndTypesNothing) {
    auto r = h.send("r1", "hello");
    // The text that stood in the input box before typing; it has to reach the phone through the
    // ack.
    h.injector->replacedDraft = "my own draft";
    pass(h.watchedInbox({r}));
    ASSERT_EQ(outcome("r1"), "sent");
    EXPECT_EQ(ackOf("r1")->replacedDraft, std::optional<std::string>("my own draft"));
    const auto handledFile = *platform::Files::read(h.dir / "terminal-mirror" / "inject-handled.json");
    // The draft is the user's own text, so it must not appear readable in the handled file. It is
    // kept in the note store, which needs the session's key.
    EXPECT_EQ(handledFile.find("my own draft"), std::string::npos);

    // The status document is lost with the process; a new service starts from the files.
    h.kv->erase(kit::TerminalInject::statusKey("s1"));
    h.make();
    pass(h.watchedInbox({r}));
    EXPECT_EQ(h.injector->texts.size(), 1u);
    ASSERT_EQ(outcome("r1"), "sent");
    // The ack comes back from the handled file and the draft from the note store; the pass joins
    // the two again.
    EXPECT_EQ(ackOf("r1")->replacedDraft, std::optional<std::string>("my own draft"));

    // The phone acknowledges the note: the draft leaves the ack and the note store.
    auto note = h.request("n1", Kind::noteAck);
    // The text of a note acknowledgement is the id of the request whose draft the phone has
    // received.
    note.text = "r1";
    pass(h.watchedInbox({r, note}));
    EXPECT_EQ(outcome("n1"), "sent");
    EXPECT_FALSE(ackOf("r1")->replacedDraft);
    EXPECT_TRUE(TerminalNoteStore(h.dir / "terminal-mirror").load("s1", *h.encryptor(key)).empty());
    // An acknowledgement that names no request is still answered as sent, so it does not stay
    // pending.
    auto bare = h.request("n2", Kind::noteAck);
    pass(h.watchedInbox({bare}));
    EXPECT_EQ(outcome("n2"), "sent");
}

TEST_F(SessionTest, WaitForIdleSendsAreHeldUntilTheAgentIdles) {
    struct Case {
        State state;
        bool own;
        const char* held;
    };
    // A null reason means delivered at once. ownQueued turns idle and unknown into "busy-turn",
    // but a waiting approval keeps its own reason.
    const std::vector<Case> cases{
        {State::busy, false, "busy-turn"},
        {State::waitingApproval, true, "waiting-approval"},
        {State::unknown, false, "screen-unrecognised"},
        {State::unknown, true, "busy-turn"},
        {State::idle, true, "busy-turn"},
        {State::idle, false, nullptr},
        {State::draft, false, nullptr},
    };
    for (const auto& c : cases) {
        ServiceHarness g;
        g.injector->screen.state = c.state;
        g.injector->ownQueued = c.own;
        auto a = g.send("a", "one");
        a.waitForIdle = true;
        auto b = g.send("b", "two");
        b.waitForIdle = true;
        g.process(g.inboxEntry("s1", key, g.watchedInbox({a, b})), g.oneSession());
        const auto st = g.state();
        if (c.held) {
            EXPECT_EQ(g.injector->observes, 2) << c.held; // one decision, one end-of-pass reading
            EXPECT_TRUE(g.injector->calls.empty());
            ASSERT_EQ(st.acks.at("s1").size(), 2u);
            EXPECT_EQ(st.acks.at("s1")[0].reason, std::optional<std::string>(c.held));
            EXPECT_TRUE(st.acks.at("s1")[1].isHeld());
            // A held request must stay unhandled, or the later pass that finds the agent idle
            // would skip it.
            EXPECT_FALSE(st.handled.contains("a"));
        } else {
            EXPECT_EQ(g.injector->calls.size(), 2u);
        }
    }
    // Held, then delivered once the agent idles; held past 1800 s it is refused.
    h.injector->screen.state = State::busy;
    auto q = h.send("q", "queued");
    q.waitForIdle = true;
    pass(h.watchedInbox({q}));
    EXPECT_EQ(h.state().acks.at("s1")[0].reason, std::optional<std::string>("busy-turn"));
    h.injector->screen.state = State::idle;
    pass(h.watchedInbox({q}));
    EXPECT_EQ(outcome("q"), "sent");
    // One millisecond past the limit of 1800 s (1 800 000 ms). The screen is busy, so a younger
    // request would be held here.
    auto stale = h.send("stale", "late", 1'800'001);
    stale.waitForIdle = true;
    h.injector->screen.state = State::busy;
    pass(h.watchedInbox({stale}));
    EXPECT_EQ(outcome("stale"), "refused:expired");
}

TEST_F(SessionTest, ExpiryHandoffsReopeningAndSnapshots) {
    // Without waitForIdle the limit is 60 s and includes its end: 60 001 ms is refused, 60 000 ms
    // is still typed.
    auto old = h.send("old", "x", 60'001);
    auto fresh = h.send("fresh", "y", 60'000);
    pass(h.watchedInbox({old, fresh}));
    EXPECT_EQ(outcome("old"), "refused:expired");
    EXPECT_EQ(outcome("fresh"), "sent");
    // A refusal counts as handled too, so later passes do not decide on the request again.
    EXPECT_TRUE(h.state().handled.contains("old"));

    auto reopen = h.send("re", "back");
    reopen.reopen = true;
    pass(h.watchedInbox({reopen}));
    EXPECT_EQ(h.injector->calls.back(), "reopen:60");
    EXPECT_EQ(outcome("re"), "sent:unwrapped");
    EXPECT_FALSE(h.status("s1", key)->reopening);

    h.injector->screen.screen = std::string();
    for (int i = 0; i < 100; ++i)
        *h.injector->screen.screen += "line " + std::to_string(i) + "\n";
    pass(h.watchedInbox({h.request("snap", Kind::snapshot)}));
    EXPECT_EQ(outcome("snap"), "sent:snapshot");
    const auto shot = h.status("s1", key)->snapshot;
    ASSERT_TRUE(shot);
    // 79 newlines separate at most 80 lines, so the screen of 100 lines was cut.
    EXPECT_EQ(std::count(shot->text.begin(), shot->text.end(), '\n'), 79);

    h.run(h.service->onStrand([](Service& s) {
        // A handoff of the session is under way.
        s.handleHandoffRequest(
            [] {
                kit::TerminalInjectRequest r;
                r.id = "h";
                r.kind = Kind::handoff;
                r.createdAt = kit::TerminalInject::nowMilliseconds(
                    std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
                return r;
            }(),
            "s1", TerminalInjectTarget{"claude-s1", "/tmp", TerminalAgent::claude(), std::nullopt});
    }));
    // During a handoff the pass leaves the terminal alone: the send is refused, the count of
    // readings stays the same and the status says busy without a look at the screen.
    const int observed = h.injector->observes;
    pass(h.watchedInbox({h.send("during", "z")}));
    EXPECT_EQ(outcome("during"), "refused:handoff-in-progress");
    EXPECT_EQ(h.injector->observes, observed);
    EXPECT_EQ(h.status("s1", key)->state, State::busy);
}

TEST_F(SessionTest, ChoicesMenusAndInterruptsGoToTheirOperations) {
    auto digit = h.request("c1", Kind::choose);
    digit.digit = "2";
    // Negative ages put c2 and i1 after c1 in creation order, which fixes the order in which the
    // scripted outcomes below are used up.
    auto choice = h.request("c2", Kind::choose, -1);
    choice.choiceID = "abc";
    auto stop = h.request("i1", Kind::interrupt, -2);
    h.injector->outcomes = {TerminalInjectOutcome::sent(), TerminalInjectOutcome::failed("no-choice"),
                            TerminalInjectOutcome::refused("state:busy")};
    pass(h.watchedInbox({digit, choice, stop}));
    EXPECT_EQ(h.injector->calls, (std::vector<std::string>{"choose:2", "choice:abc", "interrupt"}));
    EXPECT_EQ(outcome("c1"), "sent");
    EXPECT_EQ(outcome("c2"), "failed:no-choice");
    // The second colon belongs to the reason, which is "state:busy".
    EXPECT_EQ(outcome("i1"), "refused:state:busy");
}

} // namespace
} // namespace zentrova::app
