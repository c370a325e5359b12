/*
 * Checks the avatar's state logic with hand-made inputs: a gate that holds a requested state for
 * 250 ms, functions that turn a state change into a list of enter, loop and exit clips, and the
 * maps from wire state, screen and chat activity to a clip state. The routing tests share one
 * manifest built in memory, and the gate test passes its time points by hand, so nothing sleeps.
 * The gate keeps its pending request between calls, so the assertions on it depend on their order,
 * while the routing calls get the current clip and queue as arguments.
 */
#include "zent/AvatarRouter.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;

namespace {

using Clips = std::vector<AvatarClipRef>;

/// A manifest with idle as base and thinking, working and done with every clip, unless told otherwise.
AvatarManifest avatarRouterManifest(bool thinkingHasExit = true) {
    AvatarManifest m;
    m.baseState = "idle";
    for (const char* id : {"idle", "thinking", "working", "done", "error", "waiting"}) {
        AvatarManifestState s;
        s.id = id;
        s.isBase = std::string(id) == "idle";
        for (auto kind : {AvatarClipKind::loop, AvatarClipKind::enter, AvatarClipKind::exit}) {
            // Leaves thinking without an exit clip, so a route out of it has to begin with the
            // next state's enter clip.
            if (kind == AvatarClipKind::exit && !thinkingHasExit && s.id == "thinking")
                continue;
            // Idle gets enter and exit clips too, so the routes below that play only its loop do
            // so although the others exist.
            s.clips[kind] = AvatarManifestClip{kind, id, 1, 1.0, {}};
        }
        m.states.push_back(s);
    }
    return m;
}

} // namespace

TEST(AvatarRouterTest, GateDebouncesAndPassesImmediateStates) {
    const AvatarTargetGate::Time t{};
    AvatarTargetGate gate;
    EXPECT_FALSE(gate.request("done", t));
    // An immediate state passes at once and also drops the pending done. Comparing with a fresh
    // gate proves that nothing is left to commit later.
    EXPECT_TRUE(gate.request("error", t + 10ms));
    EXPECT_EQ(gate, AvatarTargetGate{});
    EXPECT_FALSE(gate.request("done", t));
    EXPECT_TRUE(gate.request("waiting", t));
    EXPECT_EQ(gate, AvatarTargetGate{});

    EXPECT_FALSE(gate.request("done", t));
    EXPECT_EQ(gate.commitIfDue(t + 200ms), std::nullopt);
    // The limit is inclusive: a request made at t is not due at 200 ms but is at exactly 250 ms.
    // The commit empties the gate, so asking again at 1 s gives nothing.
    EXPECT_EQ(gate.commitIfDue(t + 250ms), "done");
    EXPECT_EQ(gate, AvatarTargetGate{});
    EXPECT_EQ(gate.commitIfDue(t + 1s), std::nullopt);

    EXPECT_FALSE(gate.request("done", t));
    // Repeating the pending state after its due time (300 ms against 250 ms) passes directly,
    // without a call to commitIfDue.
    EXPECT_TRUE(gate.request("done", t + 300ms));
    EXPECT_FALSE(gate.request("done", t));
    EXPECT_FALSE(gate.request("done", t + 100ms));
    // A repeat before the due time restarts the wait: 100 ms + 250 ms = 350 ms. That is why 300 ms
    // is still too early, although the first request alone would have been due at 250 ms.
    EXPECT_EQ(gate.dueAt, t + 350ms);
    EXPECT_EQ(gate.commitIfDue(t + 300ms), std::nullopt);

    // Drops the done that is still pending until 350 ms, so the next case starts from an empty
    // gate.
    gate.reset();
    EXPECT_FALSE(gate.request("done", t));
    EXPECT_FALSE(gate.request("working", t + 100ms));
    // A different state replaces the pending one, so only working comes out and done is lost.
    EXPECT_EQ(gate.commitIfDue(t + 1s), "working");
}

TEST(AvatarRouterTest, RoutesQueuesAndAdvances) {
    const auto m = avatarRouterManifest();
    using R = AvatarClipRef;
    EXPECT_EQ(AvatarRouter::route("idle", "thinking", m), (Clips{R::enter("thinking"), R::loop("thinking")}));
    EXPECT_EQ(AvatarRouter::route("thinking", "idle", m), (Clips{R::exit("thinking"), R::loop("idle")}));
    EXPECT_EQ(AvatarRouter::route("thinking", "working", m),
              (Clips{R::exit("thinking"), R::enter("working"), R::loop("working")}));
    EXPECT_EQ(AvatarRouter::route("thinking", "working", avatarRouterManifest(false)),
              (Clips{R::enter("working"), R::loop("working")}));

    // No value means that the playback stays as it is: the target is unknown, is already looping,
    // or will be reached anyway, as an exit with an empty queue runs on to the base loop.
    EXPECT_EQ(AvatarRouter::queue(R::loop("idle"), {}, "nowhere", m), std::nullopt);
    EXPECT_EQ(AvatarRouter::queue(R::loop("working"), {}, "working", m), std::nullopt);
    EXPECT_EQ(AvatarRouter::queue(R::exit("working"), {}, "idle", m), std::nullopt);
    // The new route starts from the clip now playing and replaces the old queue. Working had not
    // begun, so it gets no exit clip, and thinking's queued loop is skipped.
    EXPECT_EQ(AvatarRouter::queue(R::enter("thinking"),
                                  {R::loop("thinking"), R::exit("thinking"), R::loop("working")}, "done", m),
              (Clips{R::exit("thinking"), R::enter("done"), R::loop("done")}));

    // Each row holds the current clip, the queue, the expected next clip and the expected queue
    // after it. An enter clip leaves the queue when it starts, but a loop stays in it and so
    // repeats. An empty queue falls back to the base loop.
    const std::tuple<R, Clips, R, Clips> advances[] = {
        {R::exit("thinking"), {}, R::loop("idle"), {R::loop("idle")}},
        {R::loop("idle"), {R::loop("idle")}, R::loop("idle"), {R::loop("idle")}},
        {R::enter("done"), {R::loop("done")}, R::loop("done"), {R::loop("done")}},
        {R::exit("thinking"), {R::enter("done"), R::loop("done")}, R::enter("done"), {R::loop("done")}},
    };
    for (const auto& [current, queued, next, rest] : advances) {
        auto [gotNext, gotRest] = AvatarRouter::advanced(current, queued, m);
        EXPECT_EQ(gotNext, next);
        EXPECT_EQ(gotRest, rest);
    }
    // With nothing queued, an exit settles in the base state. In the next check the queued loop
    // decides, over both the current clip and the exit behind it.
    EXPECT_EQ(AvatarRouter::settledState(R::exit("done"), {}, "idle"), "idle");
    EXPECT_EQ(AvatarRouter::settledState(R::loop("done"), {R::loop("working"), R::exit("working")}, "idle"),
              "working");
}

TEST(AvatarRouterTest, ReturnsToBaseAfterTwoPassesOfDone) {
    auto m = avatarRouterManifest();
    EXPECT_EQ(AvatarRouter::autoReturnTarget(1, "done", m), std::nullopt);
    // Two passes are the threshold and higher counts still qualify, so a missed check at exactly
    // two does no harm. Working has no automatic return.
    EXPECT_EQ(AvatarRouter::autoReturnTarget(2, "done", m), "idle");
    EXPECT_EQ(AvatarRouter::autoReturnTarget(5, "done", m), "idle");
    EXPECT_EQ(AvatarRouter::autoReturnTarget(2, "working", m), std::nullopt);
    m.baseState = "done";
    // When done is itself the base there is nowhere to return to.
    EXPECT_EQ(AvatarRouter::autoReturnTarget(2, "done", m), std::nullopt);
}

TEST(AvatarRouterTest, WireStateToClipState) {
    using W = ZentAvatarWireState;
    using C = ZentAvatarStateMap::ClipID;
    // Answering and autonomyActive have no clip state of their own here and share working.
    const std::pair<W, C> cases[] = {
        {W::idle, C::idle},         {W::thinking, C::thinking}, {W::working, C::working},
        {W::answering, C::working}, {W::waiting, C::waiting},   {W::done, C::done},
        {W::error, C::error},       {W::asleep, C::asleep},     {W::autonomyActive, C::working},
    };
    for (const auto& [wire, clip] : cases)
        EXPECT_EQ(ZentAvatarStateMap::clipState(wire), clip) << zentAvatarWireStateNames.name(wire);
    EXPECT_EQ(ZentAvatarStateMap::clipIDNames.parse("asleep"), C::asleep);
    EXPECT_EQ(ZentAvatarStateMap::clipIDNames.parse("Asleep"), std::nullopt);
    EXPECT_EQ(AvatarClipRef::loop("a").hash(), AvatarClipRef::loop("a").hash());
    // The kind is part of a clip's identity, not just the state.
    EXPECT_NE(AvatarClipRef::loop("a"), AvatarClipRef::enter("a"));
}

TEST(AvatarRouterTest, ScreenAndChatActivityToClipState) {
    using S = ZentScreenState;
    using C = ZentAvatarStateMap::ClipID;
    using A = ZentChatActivity;
    const ZentHostRef host{"a", "Mac a"};
    auto ready = [&](ZentAvatarWireState avatar) {
        return S{S::Ready{host, ZentHostInfo{avatar, {}, {}, false}}};
    };
    // Only a ready screen takes its clip from the wire state; the other screens map by their kind
    // alone.
    const std::pair<S, C> screens[] = {
        {ready(ZentAvatarWireState::answering), C::working},
        {S{S::Starting{host}}, C::thinking},
        {S{S::HostOffline{host}}, C::asleep},
        {S{S::Asleep{host}}, C::asleep},
        {S{S::ComputersOffline{}}, C::asleep},
        {S{S::NoComputer{}}, C::idle},
        {S{S::Loading{}}, C::idle},
        {S{S::Disabled{host, {}}}, C::idle},
        {S{S::Outdated{std::nullopt, "1"}}, C::idle},
    };
    for (const auto& [screen, clip] : screens)
        EXPECT_EQ(ZentAvatarStateMap::clipState(screen), clip) << screen.value.index();

    // On a ready screen, waiting holds against a working activity, while done and idle give way to
    // an activity that says something. A missing or idle activity leaves the wire state in force.
    // A screen that is not ready ignores the activity: Starting stays thinking even after a
    // failure.
    const std::tuple<S, std::optional<A>, C> withActivity[] = {
        {ready(ZentAvatarWireState::waiting), A::working, C::waiting},
        {ready(ZentAvatarWireState::done), A::thinking, C::thinking},
        {ready(ZentAvatarWireState::done), std::nullopt, C::done},
        {ready(ZentAvatarWireState::done), A::idle, C::done},
        {ready(ZentAvatarWireState::idle), A::waiting, C::waiting},
        {ready(ZentAvatarWireState::idle), A::failed, C::error},
        {S{S::Starting{host}}, A::failed, C::thinking},
    };
    for (const auto& [screen, activity, clip] : withActivity)
        EXPECT_EQ(ZentAvatarStateMap::clipState(screen, activity), clip);
}
