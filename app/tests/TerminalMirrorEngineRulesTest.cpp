// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/tests/MirrorEngineTestSupport.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zentrova::app {
namespace {

using namespace mirrortest;
using kit::MirrorSessionWriter;

// Builds alternating user and assistant lines, numbered from zero: exchange(2) gives u0, a0, u1,
// a1. Tests rely on both counts, four lines in the file but only two user messages.
std::vector<std::string> exchange(int pairs) {
    std::vector<std::string> lines;
    for (int i = 0; i < pairs; ++i) {
        lines.push_back(Lines::user("u" + std::to_string(i), "question " + std::to_string(i)));
        lines.push_back(Lines::assistant("a" + std::to_string(i), "answer " + std::to_string(i)));
    }
    return lines;
}

/// A mirrored session under the plain key id, as earlier versions made them.
void seedPlainMirror(EngineHarness& h, const std::string& id, const std::string& relayId,
                     std::optional<std::string> keyCheck) {
    kit::Session session;
    session.id = relayId;
    session.dataEncryptionKey = kit::Base64Coding::encode(platform::Bytes(49, 0));
    session.metadata = kit::Base64Coding::encode(platform::Bytes(60, 5)); // opens with no key of ours
    // The relay session and the local entry below carry the same relay id, so the engine meets a
    // mirror that both sides know.
    h.api->seed(session);
    MirrorState state;
    MirrorSessionState entry;
    entry.peltoSessionId = relayId;
    entry.path = "/work/proj";
    entry.shared = false;
    entry.keyCheck = std::move(keyCheck);
    const auto file = h.tree.file(id);
    // Places the read position at the end of the transcript, as if all of it had been mirrored.
    // The transcript must therefore be written before this call; with no file yet the offset is 0.
    entry.offset = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
    // Fits exchange(1), whose two lines take numbers 0 and 1.
    entry.nextLine = 2;
    state.sessions[id] = entry;
    h.store().save(state);
}

// The replacement takes two passes: the first archives the old relay session and clears its id
// from the entry, the second creates a new session and mirrors the transcript into it.
TEST(TerminalMirrorEngineRulesTest, AStaleKeyRetiresTheOldRelaySessionWithOneLogLine) {
    EngineHarness h;
    const auto id = sessionId(30);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, exchange(1), h.ago(120s));
    seedPlainMirror(h, id, "relay-old", std::nullopt);
    auto engine = h.make();
    h.tick();
    // Computed independently with the harness's own key, because the log line is compared whole
    // and quotes this fingerprint. The local one reads "none" since the entry was seeded without
    // any.
    const auto derived = MirrorSessionWriter(h.api, h.context.contentPublicKey, *h.context.machineKey)
                             .keyCheck("machine-1", id);
    ASSERT_EQ(h.keyLines.size(), 1u);
    EXPECT_EQ(h.keyLines[0],
              "claude=" + id +
                  " session=relay-old trigger=no-fingerprint verdict=stale"
                  " reason=metadata-undecryptable derived=" +
                  derived + " local=none server=n/a action=archived old relay-old -> adopt:claude:" + id);
    EXPECT_EQ(h.api->archived(), std::vector<std::string>{"relay-old"});
    // Between the two passes the entry has no relay session at all, so code reading the state must
    // cope with an empty id.
    EXPECT_FALSE(h.entry(id).peltoSessionId.has_value());
    h.tick();
    const auto renewed = h.entry(id);
    ASSERT_TRUE(renewed.peltoSessionId.has_value());
    EXPECT_NE(*renewed.peltoSessionId, "relay-old");
    EXPECT_EQ(renewed.shared, true);
    // The seeded offset stood at the end of the file, so two messages can only arrive if retiring
    // the session also reset the read position.
    EXPECT_EQ(h.api->messageCount(*renewed.peltoSessionId), 2u) << "mirrored again from its first line";
    ASSERT_EQ(h.keyLines.size(), 2u);
    // Only the start of the second line is compared, which leaves its verdict and everything after
    // it open.
    EXPECT_TRUE(h.keyLines[1].starts_with("claude=" + id + " session=" + *renewed.peltoSessionId +
                                          " trigger=takeover verdict="));
}

TEST(TerminalMirrorEngineRulesTest, AStoredMatchingFingerprintAsksNothing) {
    EngineHarness h;
    const auto id = sessionId(31);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, exchange(1), h.ago(120s));
    const auto derived = MirrorSessionWriter(h.api, h.context.contentPublicKey, *h.context.machineKey)
                             .keyCheck("machine-1", id);
    // The same seeding as in the stale case, except that the stored fingerprint equals the derived
    // one. That alone keeps the plain session in use.
    seedPlainMirror(h, id, "relay-plain", derived);
    auto engine = h.make();
    h.tick();
    // A second pass, because a replacement would show its new session only then.
    h.tick();
    EXPECT_TRUE(h.keyLines.empty());
    EXPECT_TRUE(h.api->archived().empty());
    EXPECT_EQ(h.entry(id).peltoSessionId, "relay-plain");
}

// Runs along the clock: the title is seen at 0 s, is still held back at 2 s, is written at 3 s and
// causes no further write at 8 s.
TEST(TerminalMirrorEngineRulesTest, TitlesSettleForThreeSecondsBeforeTheyAreWritten) {
    EngineHarness h;
    const auto id = sessionId(32);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, exchange(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto writes = [&] { return h.presence->metadataWrites.load(); };
    // Taken after the first pass, so metadata written while the session was being set up doesn't
    // count towards the title.
    const int base = writes();
    h.tree.append(id, {R"({"type":"custom-title","customTitle":"Refactor the parser"})"}, h.ago(0s));
    h.tick();
    h.clock.advance(2s);
    h.tick();
    EXPECT_EQ(writes(), base) << "not yet settled";
    h.clock.advance(1s);
    h.tick();
    EXPECT_EQ(writes(), base + 1);
    h.clock.advance(5s);
    h.tick();
    EXPECT_EQ(writes(), base + 1) << "a published title is not written again";
}

// Six ended sessions lack their message counts. The first pass handles numbers 0 to 3, where the
// one without a transcript uses up a place like the others, and leaves 4 and 5 for the second.
TEST(TerminalMirrorEngineRulesTest, BackfillReadsFourSessionsAPass) {
    EngineHarness h;
    MirrorState state;
    for (int i = 0; i < 6; ++i) {
        const auto id = sessionId(40 + i);
        MirrorSessionState entry;
        entry.peltoSessionId = "relay-" + std::to_string(i);
        entry.ended = true;
        entry.shared = true;
        entry.path = "/work/proj";
        state.sessions[id] = entry;
        if (i != 1) {
            h.tree.write(id, exchange(2), h.ago(std::chrono::hours(48)));
        }
    }
    h.store().save(state);
    auto engine = h.make();
    h.tick();
    auto after = h.state();
    for (int i = 0; i < 6; ++i) {
        const auto& entry = after.sessions[sessionId(40 + i)];
        if (i == 1) {
            // The -1 records that the session was looked at and had nothing to count, which sets
            // it apart from one still waiting, whose count is unset.
            EXPECT_EQ(entry.hintedCount, -1) << "no transcript";
        } else if (i < 4) {
            // exchange(2) holds four lines, but only the two from the user are counted.
            EXPECT_EQ(entry.userMessages, 2) << i;
            EXPECT_EQ(entry.hintedCount, 2) << i;
        } else {
            EXPECT_FALSE(entry.userMessages.has_value()) << "waits for the next pass";
        }
    }
    h.tick();
    EXPECT_EQ(h.state().sessions[sessionId(45)].userMessages, 2);
}

HandoffDaemonSession daemonSession(std::int64_t pid, const std::string& id) {
    HandoffDaemonSession session;
    session.pid = pid;
    session.sessionId = id;
    return session;
}

// Answers each question with the same fixed list and counts the questions, so tests can check how
// often the daemon is asked as well as what follows from its answer.
class FixedListing final : public PeltoDaemonListing {
public:
    explicit FixedListing(std::vector<HandoffDaemonSession> sessions)
        : sessions_(std::move(sessions)) {}
    platform::Async<std::vector<HandoffDaemonSession>> sessions() override {
        ++asked;
        // Returns a copy of the member, so later calls still find the full list.
        co_return sessions_;
    }
    int asked = 0;

private:
    std::vector<HandoffDaemonSession> sessions_;
};

// The parent chain is 300 to 200 to 100 to 1, and the daemon reports 100. Process 100 matches
// directly and 200 through its parent; 300 is two steps away and stays out. The daemon's entry
// with pid 0 adds no owner.
TEST(TerminalMirrorEngineRulesTest, OnlyTheDaemonsProcessesAndTheirDirectChildrenAreOwned) {
    EngineHarness h;
    auto listing = std::make_shared<FixedListing>(
        std::vector<HandoffDaemonSession>{daemonSession(100, "d1"), daemonSession(0, "none")});
    const std::vector<ClaudeRegistryEntry> entries = {
        {100, "own", {}}, {200, "child", {}}, {300, "grandchild", {}}};
    // Ignores the pids it is asked about and always returns the whole chain.
    const TerminalMirrorEngine::ParentPids parents = [](const std::set<std::int32_t>&) {
        return std::map<std::int32_t, std::int32_t>{{100, 1}, {200, 100}, {300, 200}};
    };
    auto engine = h.make();
    EXPECT_EQ(h.run(TerminalMirrorEngine::daemonOwnedClaudeIds(entries, listing, parents)),
              (std::set<std::string>{"own", "child"}));
    // An empty list and an absent one are separate inputs with the same outcome: an empty set,
    // reached without asking the daemon. The single question counted below comes from the first
    // call.
    EXPECT_TRUE(h.run(TerminalMirrorEngine::daemonOwnedClaudeIds(std::vector<ClaudeRegistryEntry>{}, listing,
                                                                 parents))
                    .empty());
    EXPECT_TRUE(h.run(TerminalMirrorEngine::daemonOwnedClaudeIds(std::nullopt, listing, parents)).empty());
    EXPECT_EQ(listing->asked, 1) << "no entries, no question to the daemon";
}

TEST(TerminalMirrorEngineRulesTest, ADaemonOwnedSessionIsNotNewlyMirroredAndTheDaemonIsAskedEveryTenSeconds) {
    EngineHarness h;
    const auto id = sessionId(33);
    h.registry->running = std::set<std::string>{id};
    // The registry gives the running session the same pid that the daemon lists, which is what
    // makes it daemon-owned.
    h.registry->entries = std::vector<ClaudeRegistryEntry>{{4242, id, std::string("/work/proj")}};
    auto listing = std::make_shared<FixedListing>(
        std::vector<HandoffDaemonSession>{daemonSession(4242, "daemon-session")});
    h.listing = listing;
    h.tree.write(id, exchange(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    EXPECT_FALSE(h.entry(id).peltoSessionId.has_value());
    // The first pass asked at 0 s. At 9.9 s that answer is still used, and at exactly 10 s the
    // daemon is asked again, so the limit itself counts as expired.
    h.clock.advance(9900ms);
    h.tick();
    EXPECT_EQ(listing->asked, 1);
    h.clock.advance(100ms);
    h.tick();
    EXPECT_EQ(listing->asked, 2);
}

TEST(TerminalMirrorEngineRulesTest, ABusySessionWhoseProcessVanishesIsAnnouncedAfterTwoPasses) {
    EngineHarness h;
    const auto id = sessionId(34);
    h.registry->running = std::set<std::string>{id};
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"busy", 1, std::nullopt}}};
    h.tree.write(id, exchange(1), h.ago(120s));
    auto engine = h.make();
    // This pass has to see the session busy before the process goes, since the announcement
    // depends on that earlier state.
    h.tick();
    h.registry->running = std::set<std::string>{};
    h.tick();
    EXPECT_TRUE(h.push->kinds().empty()) << "one pass without the process is no crash yet";
    h.tick();
    // The push arrives outside the pass, so the test polls in real time for up to 200 times 10 ms,
    // about two seconds. Advancing the manual clock would not help here.
    for (int i = 0; i < 200 && h.push->kinds().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(h.push->kinds(), std::vector<watch::PlainPushKind>{watch::PlainPushKind::error});
    h.tick();
    h.tick();
    // Gives a wrongly repeated push time to arrive; without the wait the count could be read too
    // early and pass.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(h.push->kinds().size(), 1u) << "once per disappearance";
}

// The session turns from busy to idle with no new reply in the transcript. The wait for one runs
// out after eight seconds, and a reply that turns up later must not revive the push.
TEST(TerminalMirrorEngineRulesTest, AnIdleSessionWithoutAReplyWithinEightSecondsGetsNoDonePush) {
    EngineHarness h;
    const auto id = sessionId(35);
    h.registry->running = std::set<std::string>{id};
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"busy", 1, std::nullopt}}};
    h.tree.write(id, exchange(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"idle", 2, std::nullopt}}};
    h.fastTick();
    h.clock.advance(9s);
    // Has to run before the reply is appended: this pass, nine seconds on, lets the wait expire.
    // Without it the next pass would find the reply and the expired wait together.
    h.fastTick();
    h.tree.append(id, {Lines::assistant("late", "too late")}, h.ago(0s));
    h.fastTick();
    // Pushes arrive asynchronously, so an empty list means something only after a short real wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(h.push->kinds().empty());
}

} // namespace
} // namespace zentrova::app
