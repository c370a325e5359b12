// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The reading side of the inbox against the local relay: listings, the version gate, scope, merging,
// vanished documents, retired deletes, realtime changes and operations that overlap a listing.

#include "kit/tests/AgentInboxFixture.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;

namespace {

class AgentInboxIntegrationTest : public AgentInboxFixture {};

RealtimeKVChange change(const std::string& key, std::optional<std::string> value, std::int64_t version) {
    return {key, std::move(value), version};
}

} // namespace

TEST_F(AgentInboxIntegrationTest, AnInboxWithoutAnExecutorIsNotMade) {
    EXPECT_THROW(AgentInbox::make(transport, keys, std::nullopt, zentrova::platform::Executor{}),
                 std::invalid_argument);
    EXPECT_THROW(AgentInbox::make(transport, keys.contentKeyPair().secretKey, keys.contentKeyPair().publicKey,
                                  zentrova::platform::Executor{}),
                 std::invalid_argument);
}

TEST_F(AgentInboxIntegrationTest, TheVersionGateDecodesOnlyNewOrUnreadableDocuments) {
    auto inbox = makeInbox();
    scope(inbox, Scope{"mac"});
    const std::string key = AgentInboxRing::key("mac");
    const auto apply = [&](std::vector<RealtimeKVChange> changes) {
        return run<bool>([&] { return inbox->apply(changes); });
    };
    EXPECT_TRUE(apply({change(key, sealedRing("mac", {message("a", 1)}), 5)}));
    // The same version and a lower one change nothing, whatever they carry.
    EXPECT_FALSE(apply({change(key, sealedRing("mac", {message("b", 2)}), 5)}));
    EXPECT_FALSE(apply({change(key, sealedRing("mac", {message("b", 2)}), 4)}));
    EXPECT_EQ(shownIds(inbox), std::vector<std::string>{"a"});

    // Unreadable at 7: counted once, kept with its last readable messages, tried again at 7.
    EXPECT_TRUE(apply({change(key, "garbage", 7)}));
    EXPECT_FALSE(apply({change(key, "garbage", 7)}));
    EXPECT_EQ(run<long long>([&] { return inbox->unreadableCount(); }), 1);
    EXPECT_EQ(shownIds(inbox), std::vector<std::string>{"a"});
    EXPECT_FALSE(apply({change(key, sealedRing("mac", {message("c", 3)}), 6)}));
    EXPECT_TRUE(apply({change(key, sealedRing("mac", {message("c", 3)}), 7)}));
    EXPECT_EQ(shownIds(inbox), std::vector<std::string>{"c"});
    EXPECT_EQ(run<long long>([&] { return inbox->unreadableCount(); }), 0);

    // Another account's ring, and a ring naming another machine than its key, are unreadable.
    const std::string foreign =
        AgentInboxCodec::encodeRing({"mac", 1, {message("x", 9)}}, stranger.contentKeyPair().publicKey);
    EXPECT_TRUE(apply({change(key, foreign, 8)}));
    EXPECT_TRUE(apply({change(key, sealedRing("other", {message("y", 9, "other")}), 9)}));
    EXPECT_EQ(shownIds(inbox), std::vector<std::string>{"c"});

    // Keys that are none of the three kinds are ignored and never recorded.
    EXPECT_FALSE(apply({change("inbox.v1.", "x", 1), change("inbox.other", "x", 1)}));

    // A read document deleted from the store keeps the marks; a ring deleted removes its messages.
    EXPECT_FALSE(apply({change(std::string(AgentInboxReadState::key), std::nullopt, 3)}));
    EXPECT_TRUE(apply({change(key, std::nullopt, 10)}));
    EXPECT_TRUE(shownIds(inbox).empty());
}

TEST_F(AgentInboxIntegrationTest, ScopeMergesRingsAndCapsTheList) {
    storeRing("mac", {message("dup", 5), message("b", 3), message("a", 3), message("old", 1)});
    storeRing("pc", {message("dup", 9, "pc"), message("e", 4, "pc", AgentInboxKind::sessionEvent)});
    store(AgentInboxRing::key("broken"), "garbage");
    auto inbox = makeInbox();

    // Without a scope nothing is shown or counted, yet every ring is read.
    EXPECT_EQ(refresh(inbox), (AgentInboxRefreshResult{1, 2}));
    EXPECT_TRUE(shownIds(inbox).empty());
    EXPECT_EQ(run<long long>([&] { return inbox->unreadCount(false); }), 0);
    EXPECT_EQ(run<long long>([&] { return inbox->unreadableCount(); }), 0);

    scope(inbox, Scope{"mac", "pc", "broken"});
    EXPECT_EQ(run<long long>([&] { return inbox->unreadableCount(); }), 1);
    // One copy of a duplicate, the newer; equal times by id.
    EXPECT_EQ(shownIds(inbox), (std::vector<std::string>{"dup", "e", "a", "b", "old"}));
    const auto dup = run<std::optional<AgentInboxMessage>>([&] { return inbox->message("dup"); });
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->machineId, "pc");
    EXPECT_EQ(run<long long>([&] { return inbox->unreadCount(true); }), 4);
    const auto sessionEvents = run<std::vector<AgentInboxMessage>>(
        [&] { return inbox->messages(AgentInboxKind::sessionEvent, std::nullopt, false); });
    ASSERT_EQ(sessionEvents.size(), 1u);
    // The duplicate's first copy is the other computer's: filtering by computer drops both.
    EXPECT_EQ(run<std::vector<AgentInboxMessage>>([&] {
                  return inbox->messages(std::nullopt, std::string("mac"), false);
              }).size(),
              3u);

    scope(inbox, Scope{"mac"});
    EXPECT_EQ(shownIds(inbox), (std::vector<std::string>{"dup", "a", "b", "old"}));
}

TEST_F(AgentInboxIntegrationTest, AQueryReturnsTheThousandNewest) {
    Scope machines;
    for (int ring = 0; ring < 8; ++ring) {
        const std::string machine = "m" + std::to_string(ring);
        std::vector<AgentInboxMessage> messages;
        for (int i = 0; i < 200; ++i)
            messages.push_back(message(machine + "-" + std::to_string(i), ring * 200 + i + 1, machine));
        storeRing(machine, std::move(messages));
        machines.insert(machine);
    }
    auto inbox = makeInbox();
    refresh(inbox);
    scope(inbox, machines);
    const auto shown = run<std::vector<AgentInboxMessage>>(
        [&] { return inbox->messages(std::nullopt, std::nullopt, false); });
    ASSERT_EQ(shown.size(), 1000u);
    EXPECT_EQ(shown.front().createdAt, 1600);
    EXPECT_EQ(shown.back().createdAt, 601);
    EXPECT_TRUE(run<std::optional<AgentInboxMessage>>([&] { return inbox->message("m3-0"); }));
    // Message 1001 from the newest (created at 600) is beyond the list.
    EXPECT_FALSE(run<std::optional<AgentInboxMessage>>([&] { return inbox->message("m2-199"); }));
}

TEST_F(AgentInboxIntegrationTest, VanishedDocumentsGoOnlyAfterACompleteListing) {
    storeRing("a", {message("a1", 1, "a")});
    storeRing("b", {message("b1", 2, "b")});
    auto inbox = makeInbox();
    scope(inbox, Scope{"a", "b"});
    EXPECT_EQ(refresh(inbox).machines, 2);

    erase(AgentInboxRing::key("b"));
    // A listing that fills its limit may have missed keys: nothing vanishes.
    EXPECT_EQ(refresh(inbox, 1).machines, 2);
    EXPECT_EQ(refresh(inbox, 2).machines, 1);
    EXPECT_EQ(shownIds(inbox), std::vector<std::string>{"a1"});

    // Written again from scratch, the key starts at a version already applied: ignored.
    storeRing("b", {message("b2", 3, "b")});
    EXPECT_EQ(refresh(inbox).machines, 1);
    // An unreadable document that vanishes is forgotten.
    store(AgentInboxRing::key("c"), "garbage");
    EXPECT_EQ(refresh(inbox).skipped, 1);
    erase(AgentInboxRing::key("c"));
    EXPECT_EQ(refresh(inbox).skipped, 0);
}

TEST_F(AgentInboxIntegrationTest, DeletesOfMessagesThatLeftEveryRingRetireUnlessADocumentIsUnreadable) {
    storeRing("a", {message("keep", 2, "a"), message("gone", 1, "a")});
    auto inbox = makeInbox();
    scope(inbox, Scope{"a"});
    refresh(inbox);
    run([&] { return inbox->deleteMessages({"gone"}); });
    EXPECT_EQ(run<AgentInboxDeletedState>([&] { return inbox->deletedState(); }).ids.size(), 1u);

    // The computer drops the message while another ring cannot be read: the mark stays.
    storeRing("a", {message("keep", 2, "a")});
    store(AgentInboxRing::key("z"), "garbage");
    refresh(inbox);
    EXPECT_EQ(run<AgentInboxDeletedState>([&] { return inbox->deletedState(); }).ids.size(), 1u);

    // With every document readable, a deleted message that leaves its ring loses its mark.
    erase(AgentInboxRing::key("z"));
    refresh(inbox);
    run([&] { return inbox->deleteMessages({"keep"}); });
    storeRing("a", {message("next", 3, "a")});
    refresh(inbox);
    const auto left = run<AgentInboxDeletedState>([&] { return inbox->deletedState(); });
    EXPECT_FALSE(left.ids.contains("keep"));
    EXPECT_EQ(shownIds(inbox), std::vector<std::string>{"next"});
}

TEST_F(AgentInboxIntegrationTest, RefreshesAnsweredInReverseOrderApplyOnlyTheNewerListing) {
    storeRing("a", {message("old", 1, "a")});
    auto inbox = makeInbox();
    scope(inbox, Scope{"a"});
    auto firstGate = std::make_shared<ListGate>(queue.executor());
    transport->gates.push_back(firstGate);

    std::optional<AgentInboxRefreshResult> first;
    zentrova::platform::Runtime::spawn(queue.executor(),
                                       [&]() -> Async<void> { first = co_await inbox->refresh(100, false); });
    ASSERT_TRUE(queue.runUntil([&] { return firstGate->waiting == 1; }));

    // Meanwhile the computer adds a ring and a second refresh applies it.
    storeRing("b", {message("new", 2, "b")});
    scope(inbox, Scope{"a", "b"});
    EXPECT_EQ(refresh(inbox), (AgentInboxRefreshResult{0, 2}));

    firstGate->open();
    ASSERT_TRUE(queue.runUntil([&] { return first.has_value(); }));
    // The older listing (without "b") applies nothing and reports what the newer one left.
    EXPECT_EQ(*first, (AgentInboxRefreshResult{0, 2}));
    EXPECT_EQ(shownIds(inbox), (std::vector<std::string>{"new", "old"}));
}

TEST_F(AgentInboxIntegrationTest, ResetOrANewTransportEndsASuspendedListing) {
    storeRing("a", {message("m", 1, "a")});
    for (const bool replace : {false, true}) {
        auto inbox = makeInbox();
        auto gate = std::make_shared<ListGate>(queue.executor());
        transport->gates.push_back(gate);
        std::exception_ptr failure;
        bool done = false;
        zentrova::platform::Runtime::spawn(
            queue.executor(), [&]() -> Async<void> { co_await inbox->refresh(100, false); },
            [&](std::exception_ptr error) {
                failure = error;
                done = true;
            });
        ASSERT_TRUE(queue.runUntil([&] { return gate->waiting == 1; }));
        if (replace)
            run([&] { return inbox->replaceTransport(transport); });
        else
            run([&] { return inbox->reset(); });
        gate->open();
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
        EXPECT_TRUE(zentrova::platform::isCancellation(failure)) << replace;
        // Nothing of the listing was applied.
        EXPECT_EQ(refresh(inbox).machines, 1) << replace;
    }
}

TEST_F(AgentInboxIntegrationTest, ARealtimeChangeDuringAListingIsNotUndone) {
    storeRing("a", {message("m", 1, "a")});
    storeRing("b", {message("n", 2, "b")});
    auto inbox = makeInbox();
    scope(inbox, Scope{"a", "b"});
    refresh(inbox);
    erase(AgentInboxRing::key("b"));

    auto gate = std::make_shared<ListGate>(queue.executor());
    transport->gates.push_back(gate);
    std::optional<AgentInboxRefreshResult> result;
    zentrova::platform::Runtime::spawn(
        queue.executor(), [&]() -> Async<void> { result = co_await inbox->refresh(100, false); });
    ASSERT_TRUE(queue.runUntil([&] { return gate->waiting == 1; }));
    // "b" comes back through the realtime channel while the listing (without it) is on its way.
    const std::vector<RealtimeKVChange> changes{
        change(AgentInboxRing::key("b"), sealedRing("b", {message("n2", 3, "b")}), 4)};
    EXPECT_TRUE(run<bool>([&] { return inbox->apply(changes); }));
    gate->open();
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->machines, 2);
    EXPECT_EQ(shownIds(inbox), (std::vector<std::string>{"n2", "m"}));
}
