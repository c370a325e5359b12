/*
 * Pins down the JSON control protocol of a live session: the exact bytes of the outgoing messages,
 * which daemon documents decode and to what, and how a handshake guard judges the order of inbound
 * frames. The later tests check the word tables and equality of the lease types, then the values
 * derived from a desk's state and the way that state is read from JSON. The protocol tests are
 * tables run in a loop, so a row holds an input beside its expected result. They share one lease,
 * written below both as JSON text and as the decoded value, and the two forms must change
 * together.
 */
#include "zentlive/LiveControl.hpp"

#include "domain/Zent/ZentDeskState.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::bytesOf;
using zentrova::platform::Json;
using zentrova::platform::textOf;
using M = LiveDaemonMessage;
using FT = LiveStream::FrameType;

namespace {

// A refused document comes back as nullopt, so tests can compare the result directly with a
// message or with nullopt.
std::optional<M> liveDecodeText(const std::string& text) {
    return LiveControl::decodeDaemon(bytesOf(text));
}

// The members stand without their enclosing braces because they go into two places: the top level
// of a lease.state document and the nested lease object of a welcome.
const char* const liveLeaseMembers =
    R"("holder":"human","epoch":4,"mine":true,"paused":{"agents":1,"turns":2,"jobs":3})";

// Extra text must bring its own leading comma, since the shared members end without one; an empty
// string still gives a valid document.
std::string liveLeaseStateDoc(const std::string& extra) {
    return std::string(R"({"v":1,"type":"lease.state",)") + liveLeaseMembers + extra + "}";
}

// What liveLeaseMembers decodes to: epoch 4, held by this side, with 1 agent, 2 turns and 3 jobs
// paused and no countdown.
const LiveLeaseState liveHumanLease{LiveLeaseState::Holder::human, 4, true, {1, 2, 3}, std::nullopt};

} // namespace

// The comparison is of whole texts, so key order and the absence of spaces are part of what is
// checked. Object keys come out sorted, while a caller's list keeps its order: caps given as b, a
// stay b, a.
TEST(LiveControlTest, BuildersWriteCompactSortedDocuments) {
    struct Case {
        Bytes built;
        const char* text;
    };
    // The two renewals show the lower bound on idle time: -20 is written as 0, while 1500 passes
    // through unchanged.
    const Case cases[] = {
        {LiveControl::hello(LiveQualityProfile::saver, 390, 844, {}),
         R"({"caps":[],"quality":"saver","type":"hello","v":1,"viewport":{"h":844,"w":390}})"},
        {LiveControl::hello(LiveQualityProfile::smooth, 1, 2, {"b", "a"}),
         R"({"caps":["b","a"],"quality":"smooth","type":"hello","v":1,"viewport":{"h":2,"w":1}})"},
        {LiveControl::qualitySet(LiveQualityProfile::smooth),
         R"({"quality":"smooth","type":"quality.set","v":1})"},
        {LiveControl::ping(), R"({"type":"ping","v":1})"},
        {LiveControl::bye(), R"({"type":"bye","v":1})"},
        {LiveControl::leaseAcquire("r-1"), R"({"reqId":"r-1","type":"lease.acquire","v":1})"},
        {LiveControl::leaseRenew(7, -20), R"({"epoch":7,"idleMs":0,"type":"lease.renew","v":1})"},
        {LiveControl::leaseRenew(7, 1500), R"({"epoch":7,"idleMs":1500,"type":"lease.renew","v":1})"},
        {LiveControl::leaseRelease(3, LiveControl::ReleaseReason::closed),
         R"({"epoch":3,"reason":"closed","type":"lease.release","v":1})"},
        {LiveControl::leaseRelease(3, LiveControl::ReleaseReason::user),
         R"({"epoch":3,"reason":"user","type":"lease.release","v":1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.built), c.text);
    // Text that is not UTF-8 cannot be written: empty bytes, no throw.
    EXPECT_TRUE(LiveControl::leaseAcquire("\xff").empty());
}

TEST(LiveControlTest, DecodesEachDaemonMessage) {
    struct Case {
        std::string text;
        M message;
    };
    // The rows also fix how lenient decoding is. Fractions are cut off, so 1500.9 gives 1500 and
    // epoch 7.9 gives 7; a version of 1.0 counts as 1; an unknown member such as x is ignored; a
    // null countdown equals an absent one; and a negative epoch is kept. An error whose reqId is a
    // number still decodes, just without the id.
    const Case cases[] = {
        {std::string(R"({"v":1,"type":"welcome","desk":{"w":1920,"h":1080},"quality":"saver","lease":{)") +
             liveLeaseMembers + "}}",
         M{M::Welcome{1920, 1080, LiveQualityProfile::saver, liveHumanLease}}},
        {liveLeaseStateDoc(""), M{M::LeaseState{liveHumanLease}}},
        {liveLeaseStateDoc(R"(,"countdown":null)"), M{M::LeaseState{liveHumanLease}}},
        {liveLeaseStateDoc(R"(,"countdown":{"kind":"disconnect","remainingMs":1500.9})"),
         M{M::LeaseState{{LiveLeaseState::Holder::human,
                          4,
                          true,
                          {1, 2, 3},
                          LiveLeaseState::Countdown{LiveLeaseState::Countdown::Kind::disconnect, 1500}}}}},
        {R"({"v":1,"type":"lease.acquired","reqId":"r","epoch":7.9,"holdToken":"t","x":[]})",
         M{M::LeaseAcquired{"r", 7, "t"}}},
        {R"({"v":1.0,"type":"lease.denied","reqId":"r","reason":"busy"})", M{M::LeaseDenied{"r", "busy"}}},
        {R"({"v":1,"type":"lease.lost","reason":"idle","epoch":-2})", M{M::LeaseLost{"idle", -2}}},
        {R"({"v":1,"type":"pause.status","turns":1,"jobs":0,"queued":5})", M{M::PauseStatus{1, 0, 5}}},
        {R"({"v":1,"type":"error","code":"busy","reqId":"r"})", M{M::Error{"busy", "r"}}},
        {R"({"v":1,"type":"error","code":"busy","reqId":4})", M{M::Error{"busy", std::nullopt}}},
        {R"({"v":1,"type":"error","code":"x"})", M{M::Error{"x", std::nullopt}}},
        {R"({"v":1,"type":"pong"})", M{M::Pong{}}},
        {R"({"v":1,"type":"bye"})", M{M::Bye{}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveDecodeText(c.text), c.message) << c.text;
    // The table above is only as strong as the equality it uses. These two lines show that a
    // differing optional member counts, and that two messages without any data still differ by
    // their kind.
    EXPECT_NE((M{M::Error{"busy", "r"}}), (M{M::Error{"busy", std::nullopt}}));
    EXPECT_NE((M{M::Pong{}}), (M{M::Bye{}}));
}

// One bad required member refuses the whole document; no partly filled message comes back.
TEST(LiveControlTest, RefusesWhatItCannotTakeWhole) {
    // A valid lease for the welcome rows, so that a bad desk size or quality word is the only
    // reason left for a refusal.
    const std::string welcomeLease = std::string(R"("lease":{)") + liveLeaseMembers + "}";
    // Version must be present and be the number 1, desk sides must be above zero, and words match
    // by exact case, so "Smooth" fails. A countdown may be left out, but once there it must be
    // complete and of a known kind. Neither true nor "7" passes as a number.
    const std::string refused[] = {
        "",
        "[]",
        "not json",
        R"({"type":"pong"})",
        R"({"v":2,"type":"pong"})",
        R"({"v":"1","type":"pong"})",
        R"({"v":1,"type":"lease.grab"})",
        R"({"v":1,"type":7})",
        R"({"v":1,"type":"welcome","desk":{"w":0,"h":1},"quality":"saver",)" + welcomeLease + "}",
        R"({"v":1,"type":"welcome","desk":{"w":5,"h":-1},"quality":"saver",)" + welcomeLease + "}",
        R"({"v":1,"type":"welcome","desk":{"w":5,"h":5},"quality":"Smooth",)" + welcomeLease + "}",
        R"({"v":1,"type":"welcome","desk":{"w":5,"h":5},"quality":"saver"})",
        liveLeaseStateDoc(R"(,"countdown":{"kind":"nap","remainingMs":1})"),
        liveLeaseStateDoc(R"(,"countdown":{"kind":"idle"})"),
        liveLeaseStateDoc(R"(,"countdown":3)"),
        R"({"v":1,"type":"lease.state","holder":"robot","epoch":1,"mine":false,"paused":{"agents":0,"turns":0,"jobs":0}})",
        R"({"v":1,"type":"lease.state","holder":"none","epoch":1,"mine":false,"paused":{"agents":0,"turns":0}})",
        R"({"v":1,"type":"lease.acquired","reqId":"r","epoch":true,"holdToken":"t"})",
        R"({"v":1,"type":"lease.acquired","reqId":"r","epoch":"7","holdToken":"t"})",
        R"({"v":1,"type":"lease.denied","reqId":"r"})",
        R"({"v":1,"type":"error","reqId":"r"})",
        // Numbers whose truncation leaves the signed 64-bit range fail their member.
        R"({"v":1,"type":"lease.lost","reason":"idle","epoch":1e300})",
        R"({"v":1,"type":"lease.lost","reason":"idle","epoch":-1e19})",
        R"({"v":1,"type":"lease.lost","reason":"idle","epoch":18446744073709551615})",
        liveLeaseStateDoc(R"(,"countdown":{"kind":"idle","remainingMs":1e20})"),
    };
    for (const auto& text : refused)
        EXPECT_EQ(liveDecodeText(text), std::nullopt) << text;

    // The size gate: 4096 bytes are read, 4097 are not, even as valid JSON.
    auto padded = [](std::size_t size) {
        std::string text = R"({"v":1,"type":"pong","pad":")";
        // The 2 leaves room for the closing quote and brace. The opening text has 28 characters,
        // so a size of 4096 takes 4066 fill characters. The size must be at least 30, or the
        // unsigned subtraction wraps around.
        text += std::string(size - text.size() - 2, 'x');
        return text + "\"}";
    };
    // Checks the helper itself, since a length off by one would move both size checks below away
    // from the limit.
    EXPECT_EQ(padded(4096).size(), 4096u);
    EXPECT_EQ(liveDecodeText(padded(4096)), M{M::Pong{}});
    EXPECT_EQ(liveDecodeText(padded(4097)), std::nullopt);
}

TEST(LiveHandshakeGuardTest, OrderOfInboundFrames) {
    const std::string welcome =
        std::string(R"({"v":1,"type":"welcome","desk":{"w":2,"h":2},"quality":"smooth","lease":{)") +
        liveLeaseMembers + "}}";
    const std::string error = R"({"v":1,"type":"error","code":"ticket-failed"})";
    const std::string bye = R"({"v":1,"type":"bye"})";
    using S = LiveHandshakeGuard::State;
    using V = LiveHandshakeGuard::Verdict;
    // One inbound frame with the verdict it should get, whether the outcome carries a decoded
    // message, and the guard's state afterwards.
    struct Step {
        FT type;
        std::string payload;
        V verdict;
        bool message;
        S after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The first frame must be a control frame holding a welcome or an error. An error in first
    // place is still handed on but ends the handshake, and even a valid welcome after it is a
    // violation. Once open, rfb and ping frames pass without a message, and error and bye are
    // handed on without changing the state. A second welcome, or a control frame that does not
    // decode, such as 5000 spaces, fails the guard.
    const Case cases[] = {
        {"rfb first",
         {{FT::rfb, "x", V::protocolViolation, false, S::failed},
          {FT::control, welcome, V::protocolViolation, false, S::failed}}},
        {"ping first", {{FT::ping, "", V::protocolViolation, false, S::failed}}},
        {"pong first", {{FT::control, R"({"v":1,"type":"pong"})", V::protocolViolation, false, S::failed}}},
        {"lease first", {{FT::control, liveLeaseStateDoc(""), V::protocolViolation, false, S::failed}}},
        {"error first",
         {{FT::control, error, V::ok, true, S::ended},
          {FT::control, welcome, V::protocolViolation, false, S::failed}}},
        {"open stream",
         {{FT::control, welcome, V::ok, true, S::open},
          {FT::rfb, "bytes", V::ok, false, S::open},
          {FT::ping, "", V::ok, false, S::open},
          {FT::control, error, V::ok, true, S::open},
          {FT::control, bye, V::ok, true, S::open},
          {FT::control, std::string(5000, ' '), V::protocolViolation, false, S::failed}}},
        {"second welcome",
         {{FT::control, welcome, V::ok, true, S::open},
          {FT::control, welcome, V::protocolViolation, false, S::failed}}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh guard, because the state left by one step decides the verdict on
        // the next.
        LiveHandshakeGuard guard;
        EXPECT_EQ(guard.state(), S::awaitFirst);
        for (const auto& step : c.steps) {
            auto outcome = guard.onFrame(step.type, bytesOf(step.payload));
            EXPECT_EQ(outcome.verdict, step.verdict) << c.name;
            EXPECT_EQ(outcome.message.has_value(), step.message) << c.name;
            EXPECT_EQ(guard.state(), step.after) << c.name;
        }
    }
}

TEST(LiveLeaseTest, WireWordsAndEquality) {
    EXPECT_EQ(liveQualityProfiles.parse("Smooth"), std::nullopt);
    EXPECT_EQ(liveQualityProfiles.parse("saver"), LiveQualityProfile::saver);
    // The order of the cases is checked too. The outer parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(liveQualityProfiles.allCases(),
              (std::array{LiveQualityProfile::smooth, LiveQualityProfile::saver}));
    EXPECT_EQ(liveLeaseHolders.parse(""), std::nullopt);
    EXPECT_EQ(liveLeaseHolders.parse("none"), LiveLeaseState::Holder::none);

    LiveLeaseState a = liveHumanLease;
    LiveLeaseState b = liveHumanLease;
    // The countdown takes part in equality: first only one side has it, then the two differ by a
    // single millisecond, and then they agree.
    a.countdown = LiveLeaseState::Countdown{LiveLeaseState::Countdown::Kind::idle, 100};
    EXPECT_NE(a, b);
    b.countdown = LiveLeaseState::Countdown{LiveLeaseState::Countdown::Kind::idle, 101};
    EXPECT_NE(a, b);
    b.countdown->remainingMs = 100;
    EXPECT_EQ(a, b);
}

TEST(LiveDeskStateTest, DerivedValues) {
    auto state = [](std::string holder, bool stream) {
        ZentDeskState s;
        s.deskId = "h:a";
        s.assistant = "a";
        s.holder = std::move(holder);
        s.stream = stream;
        return s;
    };
    // A forced release needs the holder to be exactly "human" and no stream running; changing
    // either one is enough to rule it out.
    EXPECT_TRUE(state("human", false).canForceRelease());
    EXPECT_FALSE(state("Human", false).canForceRelease());
    EXPECT_FALSE(state("human", true).canForceRelease());
    EXPECT_FALSE(state("agent", false).canForceRelease());

    EXPECT_EQ(LiveDeskKey::make("mac:1", "zent"), "mac:1:zent");
    // The desk id equals the key for "mac" and "zent", but the assistant is another one. The
    // lookup has to pass over this entry, because id and assistant must both match.
    ZentDeskState wrongAssistant = state("agent", false);
    wrongAssistant.deskId = "mac:zent";
    wrongAssistant.assistant = "other";
    ZentDeskState match = wrongAssistant;
    match.assistant = "zent";
    match.phase = "second";
    EXPECT_EQ(LiveDeskKey::desk({state("agent", false), wrongAssistant, match}, "mac", "zent"), match);
    EXPECT_EQ(LiveDeskKey::desk({wrongAssistant}, "mac", "zent"), std::nullopt);
    EXPECT_EQ(LiveDeskKey::desk({}, "mac", "zent"), std::nullopt);

    const std::vector<std::string> sharers{"B", "A", "C"};
    using P = LivePausedAgents;
    // The agent asked about comes first and is not named again among the sharers. The list is cut
    // to the count, and what the count has beyond the names is kept as a number: 2 gives A, B and
    // 0, while 5 gives A, B, C and 2.
    EXPECT_EQ(P::during("A", sharers, 2), (P{P::Stage::during, {"A", "B"}, 0}));
    EXPECT_EQ(P::during("A", sharers, 5), (P{P::Stage::during, {"A", "B", "C"}, 2}));
    EXPECT_EQ(P::during("A", {"B", "B"}, 3), (P{P::Stage::during, {"A", "B", "B"}, 0}));
    // With a count of zero or less there is nothing to show, so no value is returned.
    EXPECT_EQ(P::during("A", sharers, 0), std::nullopt);
    EXPECT_EQ(P::during("A", sharers, -1), std::nullopt);
    // Handing back changes the stage and keeps names and remainder, so the count is still 3 names
    // plus 2, which is 5.
    auto after = P::during("A", sharers, 5)->handedBack();
    EXPECT_EQ(after, (P{P::Stage::after, {"A", "B", "C"}, 2}));
    EXPECT_EQ(after.count(), 5);
}

TEST(LiveDeskStateTest, DecodingFallsBackMemberByMember) {
    ZentDeskState bare = ZentDeskState::decode(Json::parse(R"({"deskId":"h:a","assistant":"a"})"));
    EXPECT_EQ(bare.display, "unsupported");
    EXPECT_EQ(bare.holder, "agent");
    EXPECT_EQ(bare.phase, "agent");
    EXPECT_FALSE(bare.stream);
    EXPECT_EQ(bare.paused, (ZentDeskState::Paused{0, 0, 0, 0}));
    EXPECT_EQ(bare.updatedAt, 0);
    EXPECT_TRUE(bare.sharedWith.empty());
    // The desk id and assistant have no fallback: leaving out the assistant throws instead of
    // yielding a default.
    EXPECT_ANY_THROW(ZentDeskState::decode(Json::parse(R"({"deskId":"h:a"})")));
    ZentDeskState mixed = ZentDeskState::decode(Json::parse(
        R"({"deskId":"h:a","assistant":"a","paused":{"agents":2,"turns":"3"},"updatedAt":1e300})"));
    // A bad member falls back alone: the text "3" for turns becomes 0 while agents beside it keeps
    // its 2.
    EXPECT_EQ(mixed.paused, (ZentDeskState::Paused{2, 0, 0, 0}));
    EXPECT_EQ(mixed.updatedAt, 0);
    // Encoding must write out whatever decoding reads, or a state would change on the round trip.
    EXPECT_EQ(ZentDeskState::decode(mixed.encode()), mixed);
}
