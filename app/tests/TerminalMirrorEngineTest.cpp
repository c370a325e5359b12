// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/DaemonStateGate.hpp"
#include "app/Sessions/MirrorTime.hpp"
#include "app/tests/MirrorEngineTestSupport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace zentrova::app {
namespace {

using namespace mirrortest;
using kit::MirrorSessionWriter;

// Each pair takes two lines, so message counts and line numbers grow by two per pair. The second
// argument keeps appended lines distinct from those already written: conversation(1, 5) yields u5
// and a5.
std::vector<std::string> conversation(int pairs, int from = 0) {
    std::vector<std::string> lines;
    for (int i = from; i < from + pairs; ++i) {
        lines.push_back(Lines::user("u" + std::to_string(i), "question " + std::to_string(i)));
        lines.push_back(Lines::assistant("a" + std::to_string(i), "answer " + std::to_string(i)));
    }
    return lines;
}

// The order of the requests is kept and the floor is inclusive, so a 2 s floor keeps a wait of
// exactly 2 s and drops the one-second waits of a fast window.
std::vector<std::chrono::nanoseconds> waitsAtLeast(const std::vector<std::chrono::nanoseconds>& all,
                                                   std::chrono::seconds floor) {
    std::vector<std::chrono::nanoseconds> out;
    for (const auto d : all) {
        if (d >= floor) {
            out.push_back(d);
        }
    }
    return out;
}

TEST(TerminalMirrorEngineTest, FirstPassAfterTheInitialDelayThenBackOffAndReset) {
    EngineHarness h;
    const auto id = sessionId(1);
    h.tree.write(id, conversation(1), h.ago(120s));
    // A quiet new transcript makes the pass create a relay session, and that create is what fails
    // here, pass after pass, until the exception is cleared.
    h.api->failCreates(std::make_exception_ptr(kit::PeltoAPIError::network(-1009)));
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(3)));
    // The two steps bracket the 3 s start delay: nothing may be reported at 2.9 s, and a first
    // status must be there at 3.1 s.
    h.advance(2900ms);
    EXPECT_TRUE(h.statuses.empty());
    h.advance(200ms);
    ASSERT_FALSE(h.statuses.empty());
    EXPECT_EQ(h.problems,
              std::vector<std::string>{AppResources::tr(AppResources::tr("无法连接服务器，稍后自动重试"))});
    // 20, 40, 80, 120 and 120 s after failures; the first success brings back the idle 30 s.
    h.advance(20s + 40s + 80s + 120s + 120s - 500ms);
    // The failing passes ran at 3, 23, 63, 143 and 263 s and the clock stands at 382.6 s, so the
    // pass due at 383 s is the first that can succeed. The success sets the next wait to 30 s,
    // which brings a pass at 413 s.
    h.api->failCreates(nullptr);
    h.advance(1s);
    h.advance(31s);
    h.run(engine->stop());
    const auto waits = waitsAtLeast(h.sleeper.requested(), 2s);
    // An ASSERT, because the comparison below takes begin() + 7 and would run past the end of a
    // shorter list.
    ASSERT_GE(waits.size(), 7u);
    const std::vector<std::chrono::nanoseconds> expected = {3s, 20s, 40s, 80s, 120s, 120s, 30s};
    EXPECT_EQ(std::vector<std::chrono::nanoseconds>(waits.begin(), waits.begin() + 7), expected);
    EXPECT_EQ(h.problems.size(), 1u) << "the same text is reported once";
}

TEST(TerminalMirrorEngineTest, AtMostTenFastPassesBetweenFullPassesWhileASessionRuns) {
    EngineHarness h;
    const auto id = sessionId(2);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(0)));
    // Stopping at 35 s cuts the fourth window short. That is why the lower bound below counts
    // three full windows, 30 waits, while the upper bound allows four, 40 waits.
    h.advance(35s);
    h.run(engine->stop());
    int fast = 0;
    for (const auto d : h.sleeper.requested()) {
        fast += d == std::chrono::nanoseconds(1s) ? 1 : 0;
    }
    // Full passes at 0, 10, 20 and 30 s, each followed by its window of one-second passes.
    const int full = int(h.statuses.size());
    EXPECT_EQ(full, 4);
    EXPECT_LE(fast, 10 * full);
    EXPECT_GE(fast, 10 * (full - 1));
    EXPECT_EQ(h.statuses.back().runningCount, 1);
}

// A second start has to take the place of the first loop or leave it alone. Two loops would show
// up as two statuses after the 5 s delay and as two sleepers waiting at once.
TEST(TerminalMirrorEngineTest, NoFastPassesWithoutRunningSessionsAndOneLoopAfterTwoStarts) {
    EngineHarness h;
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(5)));
    h.run(engine->start(std::chrono::seconds(5)));
    h.advance(6s);
    EXPECT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.sleeper.sleeperCount(), 1u);
    // The clock now stands at 67 s. With a 5 s delay and the idle pace of 30 s the passes fall at
    // 5, 35 and 65 s, hence three statuses.
    h.advance(61s);
    EXPECT_EQ(h.statuses.size(), 3u);
    for (const auto d : h.sleeper.requested()) {
        EXPECT_NE(d, std::chrono::nanoseconds(1s));
    }
    h.run(engine->stop());
}

TEST(TerminalMirrorEngineTest, MirrorsCompleteLinesOnceInOrderUnderStableLocalIds) {
    EngineHarness h;
    const auto id = sessionId(3);
    h.tree.write(id, conversation(2), h.ago(120s));
    auto engine = h.make();
    h.tick();
    auto entry = h.entry(id);
    ASSERT_TRUE(entry.peltoSessionId.has_value());
    EXPECT_EQ(entry.shared, true);
    EXPECT_EQ(entry.nextLine, 4);
    EXPECT_TRUE(entry.ended) << "not running: archived in the pass that created it";
    std::vector<std::string> expected;
    for (int n = 0; n < 4; ++n) {
        expected.push_back(MirrorSessionWriter::localId(id, n));
    }
    EXPECT_EQ(h.api->localIds(*entry.peltoSessionId), expected);

    // A line still being written waits; once complete it goes out under the next number.
    h.registry->running = std::set<std::string>{id};
    {
        // The text goes in without a line end. The stream lives in a block of its own so that it
        // is closed, and its bytes written out, before the file is touched and the pass reads it.
        std::ofstream out(h.tree.file(id), std::ios::binary | std::ios::app);
        out << Lines::user("u9", "later");
    }
    TranscriptTree::touch(h.tree.file(id), h.ago(1s));
    h.tick();
    EXPECT_EQ(h.api->messageCount(*entry.peltoSessionId), 4u);
    // An empty string adds no text, just the line end that was missing, so the pending line
    // becomes complete and is sent as number 4.
    h.tree.append(id, {""}, h.ago(0s));
    h.tick();
    const auto ids = h.api->localIds(*h.entry(id).peltoSessionId);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.back(), MirrorSessionWriter::localId(id, 4));
    EXPECT_FALSE(h.entry(id).ended) << "revived while running";
}

TEST(TerminalMirrorEngineTest, AdmissionRules) {
    // The two flags are independent. A session may be mirrored, may be managed because something
    // else runs it, or may be neither, which means that it is still undecided and a later pass can
    // admit it.
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::chrono::seconds modifiedAgo;
        bool mirrored;
        bool managed;
    };
    // The entrypoint of the first line settles this case: with sdk-ts the session is marked
    // managed at once, although it has been quiet for the same 120 s as the terminal session.
    const std::string foreignHead =
        R"({"type":"user","uuid":"f1","cwd":"/work/proj","entrypoint":"sdk-ts","message":{"content":"hi"}})";
    // Without an entrypoint the lines do not tell where the session comes from, so the quiet time
    // decides: after 30 s it is still held back, after 90 s it is admitted.
    const std::string noEntrypoint =
        R"({"type":"user","uuid":"n1","cwd":"/work/proj","message":{"content":"hi"}})";
    const std::vector<Case> cases = {
        {"terminal session", conversation(1), 120s, true, false},
        {"another entrypoint", {foreignHead, Lines::assistant("a", "x")}, 120s, false, true},
        {"no entrypoint, quiet 30 s", {noEntrypoint, Lines::assistant("a", "x")}, 30s, false, false},
        {"no entrypoint, quiet 90 s", {noEntrypoint, Lines::assistant("a", "x")}, 90s, true, false},
        {"user lines only, fresh", {Lines::user("u", "hello")}, 10s, false, false},
    };
    for (const auto& c : cases) {
        // A fresh harness per case, because the cases share one session id and a state entry left
        // by an earlier case would decide the next one.
        EngineHarness h;
        const auto id = sessionId(10);
        h.tree.write(id, c.lines, h.ago(c.modifiedAgo));
        auto engine = h.make();
        h.tick();
        const auto entry = h.entry(id);
        EXPECT_EQ(entry.peltoSessionId.has_value(), c.mirrored) << c.name;
        EXPECT_EQ(entry.managed, c.managed) << c.name;
    }
}

TEST(TerminalMirrorEngineTest, CallingThisSystemsOwnToolsKeepsTheSessionMirrored) {
    EngineHarness h;
    const auto id = sessionId(11);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    // Remembered now so that the later checks can tell an unchanged relay session from one that
    // was deleted and created again under another id.
    const auto peltoId = *h.entry(id).peltoSessionId;
    // The line names one of this system's own tools but carries the entrypoint cli. The tool name
    // must not count as a sign of foreign control, so the line is sent as the third message after
    // the two of the conversation.
    h.tree.append(
        id,
        {R"({"type":"assistant","uuid":"t1","entrypoint":"cli","message":{"content":[{"type":"tool_use",)"
         R"("name":"mcp__zentrova__send_to_phone","id":"x"}]}})"},
        h.ago(0s));
    h.tick();
    const auto entry = h.entry(id);
    EXPECT_FALSE(entry.managed);
    EXPECT_EQ(entry.peltoSessionId, peltoId);
    EXPECT_TRUE(h.api->deleted().empty());
    EXPECT_EQ(h.api->messageCount(peltoId), 3u);

    // Another entrypoint does make it foreign: the phone's copy goes, the session stays managed.
    h.tree.append(id, {R"({"type":"user","uuid":"s1","entrypoint":"sdk-py","message":{"content":"x"}})"},
                  h.ago(0s));
    h.tick();
    EXPECT_TRUE(h.entry(id).managed);
    EXPECT_EQ(h.api->deleted(), std::vector<std::string>{peltoId});
}

TEST(TerminalMirrorEngineTest, AFailedAppendKeepsThePositionAndTheNextPassResendsTheSameIds) {
    EngineHarness h;
    const auto id = sessionId(12);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto before = h.entry(id);
    h.tree.append(id, conversation(1, 5), h.ago(0s));
    // Just one send fails. The second pass below therefore goes through without further setup and
    // shows what the failed pass left behind.
    h.api->failSends(1);
    h.tick();
    const auto failed = h.entry(id);
    // Offset, line number and replay have to stay together. Had the offset moved on, the two new
    // lines would be skipped; had nextLine moved on, they would be resent under ids other than 2
    // and 3.
    EXPECT_EQ(failed.offset, before.offset);
    EXPECT_EQ(failed.nextLine, before.nextLine);
    EXPECT_EQ(failed.replay, before.replay);
    EXPECT_EQ(h.problems.back(), AppResources::tr("无法连接服务器，稍后自动重试"));
    h.tick();
    const auto ids = h.api->localIds(*before.peltoSessionId);
    EXPECT_EQ(ids, (std::vector<std::string>{
                       MirrorSessionWriter::localId(id, 0), MirrorSessionWriter::localId(id, 1),
                       MirrorSessionWriter::localId(id, 2), MirrorSessionWriter::localId(id, 3)}));
    // The successful pass also clears the error from the status, so a past failure does not linger
    // after recovery.
    EXPECT_TRUE(h.statuses.back().errorMessage == std::nullopt);
}

// A 404 on a send means that the relay no longer has the session, which is an answer and not an
// outage. The entry is dropped, and the pass still counts as a sync and reports no error.
TEST(TerminalMirrorEngineTest, ARelaySessionGoneWith404IsForgottenWithoutAFailure) {
    EngineHarness h;
    const auto id = sessionId(13);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    // New lines are needed here: without something to send, the pass would have no append for the
    // relay to answer with 404.
    h.tree.append(id, conversation(1, 3), h.ago(0s));
    h.api->answerSends(404);
    h.tick();
    EXPECT_FALSE(h.state().sessions.contains(id));
    EXPECT_TRUE(h.statuses.back().lastSyncAt.has_value());
    EXPECT_FALSE(h.statuses.back().errorMessage.has_value());
    // Sends are answered normally again, so the next pass finds a session without an entry and
    // creates a new relay session for it.
    h.api->answerSends(0);
    h.tick();
    EXPECT_TRUE(h.entry(id).peltoSessionId.has_value()) << "mirrored afresh";
}

TEST(TerminalMirrorEngineTest, ARelayThatLostItsStoreGetsTheSessionMirroredAfresh) {
    EngineHarness h;
    h.confirmed = true;
    const auto id = sessionId(14);
    h.registry->running = std::set<std::string>{id};
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto first = *h.entry(id).peltoSessionId;
    ASSERT_EQ(h.api->messageCount(first), 2u);

    // The relay restarts with an empty store; the session goes on meanwhile.
    h.api->forgetAll();
    // The append gives the pass a reason to contact the relay about the session, and that is how
    // the loss comes to light.
    h.tree.append(id, conversation(1, 3), h.ago(0s));
    // This pass drops the entry and stops there; creating the replacement falls to the next pass.
    // The session is therefore absent from the state in between.
    h.tick();
    EXPECT_FALSE(h.state().sessions.contains(id)) << "the session counts as never mirrored";
    EXPECT_FALSE(h.statuses.back().errorMessage.has_value());
    EXPECT_TRUE(h.problems.empty());

    h.tick();
    const auto again = h.entry(id).peltoSessionId;
    ASSERT_TRUE(again.has_value());
    // The relay id is new but the local ids are the old ones, since they depend on the
    // transcript's session id and the line number and not on the relay session.
    EXPECT_NE(*again, first);
    // Filled as at a first admission: every line, those written while the relay was away included.
    std::vector<std::string> expected;
    for (int n = 0; n < 4; ++n) {
        expected.push_back(MirrorSessionWriter::localId(id, n));
    }
    EXPECT_EQ(h.api->localIds(*again), expected);
    EXPECT_TRUE(h.problems.empty());
}

TEST(TerminalMirrorEngineTest, AChangeInTheFastWindowStartsTheNextFastPassEarly) {
    EngineHarness h;
    const auto id = sessionId(15);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(0)));
    // One waiting sleeper means that the first full pass is over and the loop has gone to sleep.
    // Work may finish on other threads, so the condition is polled and not assumed after a fixed
    // number of steps.
    ASSERT_TRUE(h.queue.runUntil([&] { return h.sleeper.sleeperCount() == 1; }));
    const auto peltoId = *h.entry(id).peltoSessionId;
    ASSERT_EQ(h.api->messageCount(peltoId), 2u);

    // The full pass has just begun its window of one-second passes: the change waits out the 25 ms
    // since that pass began, not the second (nor a discovery pass's quarter second).
    h.tree.append(id, conversation(1, 5), h.ago(0s));
    engine->noteChange();
    // The note must end the one-second sleep already under way and replace it by a shorter one.
    // Looking at the newest request proves the replacement, and the count of one proves that the
    // old sleep is gone.
    ASSERT_TRUE(h.queue.runUntil([&] {
        const auto asked = h.sleeper.requested();
        return h.sleeper.sleeperCount() == 1 && asked.back() == std::chrono::nanoseconds(25ms);
    }));
    // The sleeper is moved by hand to hit the edge: at 24 ms the change must still be unsent, and
    // one more millisecond completes the 25.
    h.sleeper.advance(24ms);
    h.queue.drain();
    EXPECT_EQ(h.api->messageCount(peltoId), 2u);
    h.sleeper.advance(1ms);
    ASSERT_TRUE(h.queue.runUntil([&] { return h.api->messageCount(peltoId) == 4u; }));

    // Without a change the fast passes keep their second.
    h.tree.append(id, conversation(1, 6), h.ago(0s));
    h.advance(900ms);
    EXPECT_EQ(h.api->messageCount(peltoId), 4u);
    h.advance(200ms);
    EXPECT_EQ(h.api->messageCount(peltoId), 6u);
    h.run(engine->stop());
}

/// A daemon gate over the harness's state folder, whose pid counts as alive.
DaemonStateGate liveDaemonGate(const EngineHarness& h) {
    DaemonStateGate gate;
    gate.stateDirectory = h.tree.state;
    // The pid in the claim is made up, so a real process check would not suit it; with this answer
    // the gate depends on the claim alone.
    gate.alive = [](std::int32_t) { return true; };
    return gate;
}

/// The daemon's owner claim, beating now.
void writeDaemonClaim(const EngineHarness& h) {
    std::filesystem::create_directories(h.tree.state);
    // The heartbeat comes from the harness's clock, against which its age is judged. The stream is
    // a temporary that closes at the end of this statement, so the claim is complete on disk when
    // the function returns.
    std::ofstream(h.tree.state / std::string(DaemonStateGate::fileName)) << platform::Json{
        {"version", 2},
        {"pid", 4242},
        {"heartbeatMs", MirrorTime::unixMilliseconds(h.clock.now())},
        {"ids", platform::Json::array()}}.dump();
}

TEST(TerminalMirrorEngineTest, ANewSessionHeldAtTheDaemonGateIsAdmittedWithinASecondOfTheDaemonsClaim) {
    // At a start the daemon may not have claimed yet: the first full pass leaves the new session
    // out, and with nothing mirrored the pacing's next full pass is 30 s away. The pass that admits
    // it comes as soon as the claim is there.
    EngineHarness h;
    const auto id = sessionId(17);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    h.gate = liveDaemonGate(h);
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(0)));
    ASSERT_TRUE(h.queue.runUntil([&] { return h.sleeper.sleeperCount() == 1; }));
    // No claim exists during these 3 s, so the session has to stay out however often the loop
    // looks at the gate.
    h.advance(3s);
    EXPECT_FALSE(h.entry(id).peltoSessionId.has_value()) << "the gate is shut";

    writeDaemonClaim(h);
    // Only 4.1 s have passed since the start, well before the next full pass at 30 s. An admission
    // now can come from nothing but the check for held sessions.
    h.advance(1100ms);
    const auto admitted = h.entry(id).peltoSessionId;
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(h.api->messageCount(*admitted), 2u);
    h.run(engine->stop());
}

TEST(TerminalMirrorEngineTest, ASessionTheDaemonRunsOnceItsGateOpensIsLeftToTheDaemon) {
    // The daemon comes up, claims and runs the held session's process within the 10 s for which a
    // pass keeps the daemon's ownership answer: the pass that admits held sessions asks afresh.
    struct Listing final : PeltoDaemonListing {
        platform::Async<std::vector<HandoffDaemonSession>> sessions() override {
            ++asked;
            HandoffDaemonSession session;
            session.pid = 4242;
            session.sessionId = "daemon-session";
            co_return std::vector<HandoffDaemonSession>{session};
        }
        std::atomic<int> asked{0};
    };
    EngineHarness h;
    const auto id = sessionId(18);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    auto listing = std::make_shared<Listing>();
    h.listing = listing;
    h.gate = liveDaemonGate(h);
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(0)));
    ASSERT_TRUE(h.queue.runUntil([&] { return h.sleeper.sleeperCount() == 1; }));
    h.advance(3s);
    EXPECT_FALSE(h.entry(id).peltoSessionId.has_value()) << "the gate is shut";
    EXPECT_EQ(listing->asked, 0) << "nothing in the registry yet, nothing to ask";

    {
        // The loop is already running and may read the registry at the same time, so the change is
        // made under its mutex.
        std::lock_guard lock(h.registry->mutex);
        h.registry->entries = std::vector<ClaudeRegistryEntry>{{4242, id, std::string("/work/proj")}};
    }
    writeDaemonClaim(h);
    h.advance(1100ms);
    // The count goes from 0 to 1: the pass that follows the claim really asks, instead of relying
    // on an ownership answer from before the daemon was up.
    EXPECT_EQ(listing->asked, 1);
    EXPECT_FALSE(h.entry(id).peltoSessionId.has_value()) << "the daemon mirrors it";
    h.run(engine->stop());
}

TEST(TerminalMirrorEngineTest, AFirstAppendCarriesTheNewestFiveHundredMessages) {
    EngineHarness h;
    const auto id = sessionId(14);
    h.tree.write(id, conversation(400), h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto entry = h.entry(id);
    const auto ids = h.api->localIds(*entry.peltoSessionId);
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids.front(), MirrorSessionWriter::localId(id, 300));
    EXPECT_EQ(ids.back(), MirrorSessionWriter::localId(id, 799));
    EXPECT_EQ(entry.nextLine, 800);
    EXPECT_EQ(entry.userMessages, 400);
}

TEST(TerminalMirrorEngineTest, ALargeNewTranscriptStartsNearItsEnd) {
    EngineHarness h;
    h.presence = nullptr; // no hints backfill, which would count the prompts afterwards
    const auto id = sessionId(15);
    std::vector<std::string> lines = conversation(1);
    const std::string filler = Lines::user("pad", std::string(1000, 'p'));
    // The size is estimated as if every line were as long as the filler, which is close enough to
    // bring the file to about 20 MiB. The filler lines share one uuid and still get ids of their
    // own, since those come from line numbers.
    while (lines.size() * filler.size() < 20u * 1024u * 1024u) {
        lines.push_back(filler);
    }
    lines.push_back(Lines::assistant("last", "done"));
    h.tree.write(id, lines, h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto entry = h.entry(id);
    ASSERT_TRUE(entry.peltoSessionId.has_value());
    // Reading starts near the end, but the numbering still refers to the whole file: the last line
    // has the number size - 1 and the next one will get size.
    EXPECT_EQ(entry.nextLine, std::int64_t(lines.size()));
    // The prompts in the skipped part were not counted, so the count stays unset instead of giving
    // the number for the tail as if it were the total.
    EXPECT_FALSE(entry.userMessages.has_value());
    const auto ids = h.api->localIds(*entry.peltoSessionId);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), MirrorSessionWriter::localId(id, std::int64_t(lines.size()) - 1));
    EXPECT_LE(ids.size(), 500u);
}

TEST(TerminalMirrorEngineTest, AtMostFortyNewActiveSessionsPerPass) {
    EngineHarness h;
    std::set<std::string> running;
    for (int i = 0; i < 45; ++i) {
        const auto id = sessionId(100 + i);
        running.insert(id);
        // Newest first: a larger i is older.
        h.tree.write(id, conversation(1), h.ago(std::chrono::seconds(100 + i)), "-p" + std::to_string(i));
    }
    h.registry->running = running;
    auto engine = h.make();
    h.tick();
    int mirrored = 0;
    for (int i = 0; i < 45; ++i) {
        mirrored += h.entry(sessionId(100 + i)).peltoSessionId ? 1 : 0;
    }
    EXPECT_EQ(mirrored, 40);
    // The total alone would accept any forty. Sessions 40 to 44, quiet for 140 to 144 s, must be
    // the ones left for a later pass.
    for (int i = 40; i < 45; ++i) {
        EXPECT_FALSE(h.entry(sessionId(100 + i)).peltoSessionId.has_value()) << "the oldest wait";
    }
}

TEST(TerminalMirrorEngineTest, VanishedSessionsGetTheirSubagentStopsThenAreArchived) {
    EngineHarness h;
    const auto id = sessionId(16);
    h.registry->running = std::set<std::string>{id};
    auto lines = conversation(1);
    lines.push_back(Lines::taskStart("t1", "toolu_b"));
    lines.push_back(Lines::taskStart("t2", "toolu_a"));
    h.tree.write(id, lines, h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto entry = h.entry(id);
    ASSERT_FALSE(entry.ended);
    std::filesystem::remove(h.tree.file(id));
    h.tick();
    const auto ids = h.api->localIds(*entry.peltoSessionId);
    // No transcript line stands behind a stop sent for a vanished session. Its id is therefore the
    // one for the next line, 4, with a suffix that numbers the stops from 0.
    const auto base = MirrorSessionWriter::localId(id, 4);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], base + "-end0");
    EXPECT_EQ(ids.back(), base + "-end1");
    EXPECT_EQ(h.api->archived().back(), *entry.peltoSessionId);
    EXPECT_TRUE(h.entry(id).ended);
}

TEST(TerminalMirrorEngineTest, TheSessionAliveSignalDoesNotHoldUpThePass) {
    EngineHarness h;
    h.presence = std::make_shared<RecordingPresence>(true);
    std::set<std::string> running;
    for (int i = 0; i < 3; ++i) {
        running.insert(sessionId(200 + i));
        h.tree.write(sessionId(200 + i), conversation(1), h.ago(120s), "-q" + std::to_string(i));
    }
    h.registry->running = running;
    auto engine = h.make();
    h.tick();
    EXPECT_EQ(h.statuses.back().runningCount, 3);
    // The signals go out beside the pass, which does not wait for them.
    zentrova::testing::eventually([&] { return h.presence->alives.load() >= 3; });
    EXPECT_EQ(h.presence->alives.load(), 3);
    // The harness's clock is not advanced between the two passes, so the second falls within the
    // 25 s and must not signal again.
    h.tick();
    EXPECT_EQ(h.presence->alives.load(), 3) << "at most once in 25 s";
}

TEST(TerminalMirrorEngineTest, StopDuringAPassSavesAndReportsNothing) {
    EngineHarness h;
    const auto id = sessionId(17);
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.registry->running = std::set<std::string>{id};
    // The daemon listing answers only after a while, so the pass is suspended when stop() comes.
    struct SlowListing final : PeltoDaemonListing {
        explicit SlowListing(platform::Sleeper& s)
            : sleeper(s) {}
        platform::Async<std::vector<HandoffDaemonSession>> sessions() override {
            // The wait runs on the harness's sleeper: the pass stays suspended at this point until
            // the test advances the clock past 5 s or the sleep is cancelled.
            co_await sleeper.sleepUnlessCancelled(std::chrono::seconds(5));
            co_return std::vector<HandoffDaemonSession>{};
        }
        platform::Sleeper& sleeper;
    };
    h.listing = std::make_shared<SlowListing>(h.sleeper);
    // A pass asks the daemon listing when the registry names a process; without this entry the
    // slow answer would not be waited for.
    h.registry->entries = std::vector<ClaudeRegistryEntry>{{4242, id, std::string("/work/proj")}};
    // The engine under test is this one, made once the listing and the registry entry are in
    // place.
    engine = h.make();
    bool finished = false;
    platform::Runtime::spawn(h.queue.executor(), [engine, &finished]() -> platform::Async<void> {
        co_await engine->tick();
        finished = true;
    });
    h.advance(1s);
    ASSERT_FALSE(finished);
    // At 1 s the pass is still waiting for the listing. When it resumes it has to notice the stop
    // and drop its result, which is why neither a status nor a state file may appear.
    h.run(engine->stop());
    h.advance(6s);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(h.statuses.empty());
    EXPECT_FALSE(std::filesystem::exists(h.store().fileURL()));
    h.tick();
    EXPECT_EQ(h.statuses.size(), 1u) << "a later pass runs normally";
}

TEST(TerminalMirrorEngineTest, StopReturnsOnlyOnceThePassOfTheLoopHasEnded) {
    EngineHarness h;
    const auto id = sessionId(30);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    h.registry->entries = std::vector<ClaudeRegistryEntry>{{4242, id, std::string("/work/proj")}};
    // The daemon listing is held in blocking work, which no cancellation interrupts, so the loop's pass
    // is still in flight after the loop is cancelled.
    struct GatedListing final : PeltoDaemonListing {
        platform::Async<std::vector<HandoffDaemonSession>> sessions() override {
            entered = true;
            // The wait happens on a thread for blocking work, so the test's queue stays free to
            // run stop() while the pass is held.
            co_await platform::Runtime::runBlocking([this] {
                std::unique_lock lock(mutex);
                // The predicate covers both a release that comes before the wait begins and a
                // wake-up without a release.
                opened.wait(lock, [this] { return open; });
            });
            co_return std::vector<HandoffDaemonSession>{};
        }
        void release() {
            {
                std::lock_guard lock(mutex);
                // The flag changes under the mutex, so a waiter cannot check it, find it false and
                // then miss the notification.
                open = true;
            }
            opened.notify_all();
        }
        std::atomic<bool> entered{false};
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto listing = std::make_shared<GatedListing>();
    h.listing = listing;
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(0)));
    ASSERT_TRUE(h.queue.runUntil([&] { return listing->entered.load(); }));
    bool stopped = false;
    platform::Runtime::spawn(h.queue.executor(), [engine, &stopped]() -> platform::Async<void> {
        co_await engine->stop();
        stopped = true;
    });
    // An EXPECT and not an ASSERT: a failure must not leave the test here, because the blocked
    // thread would then never be released.
    EXPECT_FALSE(h.queue.runUntil([&] { return stopped; }, 300ms)) << "stop() came back while the pass ran";
    listing->release();
    ASSERT_TRUE(h.queue.runUntil([&] { return stopped; }));
    // Once stop() is back, nothing of the loop holds the engine, its clock or its sleeper.
    const std::weak_ptr<TerminalMirrorEngine> weak = engine;
    // The test and the harness each hold a reference. Once both are gone the weak pointer expires
    // only if no coroutine of the loop still keeps the engine.
    engine.reset();
    h.engine.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(h.statuses.empty());
    EXPECT_FALSE(std::filesystem::exists(h.store().fileURL()));
}

TEST(TerminalMirrorEngineTest, StopBetweenFastPassesRunsNoFurtherPass) {
    EngineHarness h;
    const auto id = sessionId(31);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    auto engine = h.make();
    h.run(engine->start(std::chrono::seconds(0)));
    // After 2.5 s the loop is between two fast passes, asleep until the third second, so stop()
    // meets a sleep and not a running pass.
    h.advance(2500ms);
    const auto peltoId = h.entry(id).peltoSessionId;
    ASSERT_TRUE(peltoId.has_value());
    const auto before = h.api->messageCount(*peltoId);
    const auto saved = h.entry(id);
    // The loop sleeps before its next fast pass; the cancelled sleep must not lead into one.
    h.tree.append(id, conversation(1, 7), h.ago(0s));
    h.run(engine->stop());
    h.advance(3s);
    EXPECT_EQ(h.api->messageCount(*peltoId), before);
    EXPECT_EQ(h.entry(id), saved);
}

TEST(TerminalMirrorEngineTest, AHandOffDuringAPassStaysManaged) {
    EngineHarness h;
    const auto id = sessionId(18);
    h.tree.write(id, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{id};
    auto engine = h.make();
    h.tick();
    ASSERT_TRUE(h.entry(id).peltoSessionId.has_value());
    struct SlowListing final : PeltoDaemonListing {
        explicit SlowListing(platform::Sleeper& s)
            : sleeper(s) {}
        platform::Async<std::vector<HandoffDaemonSession>> sessions() override {
            co_await sleeper.sleepUnlessCancelled(std::chrono::seconds(5));
            co_return std::vector<HandoffDaemonSession>{};
        }
        platform::Sleeper& sleeper;
    };
    h.listing = std::make_shared<SlowListing>(h.sleeper);
    h.registry->entries = std::vector<ClaudeRegistryEntry>{{4242, id, std::string("/work/proj")}};
    // A second engine over the same stored state, now with the slow listing; the first one had to
    // mirror the session without being held up.
    engine = h.make();
    h.tree.append(id, conversation(1, 3), h.ago(0s));
    bool finished = false;
    platform::Runtime::spawn(h.queue.executor(), [engine, &finished]() -> platform::Async<void> {
        co_await engine->tick();
        finished = true;
    });
    h.advance(1s);
    ASSERT_FALSE(finished);
    // The hand-off is recorded while the pass is suspended with an older view of the entry. When
    // the pass saves, it must keep the managed and ended flags and not write its earlier copy over
    // them.
    h.run(engine->markHandedOff(id));
    h.advance(6s);
    ASSERT_TRUE(finished);
    const auto entry = h.entry(id);
    EXPECT_TRUE(entry.managed);
    EXPECT_TRUE(entry.ended);
}

TEST(TerminalMirrorEngineTest, PurgeDeletesLocalAndRelayOnlyCopiesOnce) {
    EngineHarness h;
    const auto id = sessionId(19);
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    const auto peltoId = *h.entry(id).peltoSessionId;
    // The relay is now the one place that still knows of the copy, so the purge has to find it
    // there by asking for the relay's sessions.
    std::filesystem::remove(h.store().fileURL()); // the state file was lost
    const auto result = h.run(engine->purgeAll(std::nullopt));
    EXPECT_EQ(result, (MirrorPurgeResult{1, 0}));
    EXPECT_EQ(h.api->deleted(), std::vector<std::string>{peltoId});
    EXPECT_FALSE(std::filesystem::exists(h.store().fileURL()));
}

TEST(TerminalMirrorEngineTest, StopAndEndRunningArchivesOnlyOpenMirrors) {
    EngineHarness h;
    const auto running = sessionId(20);
    h.tree.write(running, conversation(1), h.ago(120s));
    h.registry->running = std::set<std::string>{running};
    auto engine = h.make();
    h.tick();
    auto state = h.state();
    MirrorSessionState managed;
    managed.peltoSessionId = "relay-managed";
    managed.managed = true;
    // The managed entry is put straight into the store with a relay id of its own, so an archive
    // call that ignored the flag would show up in the list below.
    state.sessions["managed"] = managed;
    h.store().save(state);
    h.run(engine->stopAndEndRunning());
    EXPECT_EQ(h.api->archived(), std::vector<std::string>{*h.entry(running).peltoSessionId});
    EXPECT_TRUE(h.entry(running).ended);
    EXPECT_FALSE(h.statuses.back().enabled);
    EXPECT_EQ(h.statuses.back().runningCount, 0);
}

TEST(TerminalMirrorEngineTest, NoCredentialsReportsOnceAndKeepsThePace) {
    EngineHarness h;
    h.hasContext = false;
    auto engine = h.make();
    h.tick();
    h.tick();
    EXPECT_EQ(h.problems,
              std::vector<std::string>{AppResources::tr(AppResources::tr("等待绑定账号和后台服务"))});
    // Missing credentials do not count as a failed pass: the delay stays at the idle 30 s and does
    // not switch to the 20 s that follows a first failure.
    EXPECT_EQ(h.run(engine->nextDelay()), std::chrono::duration<double>(30));
    EXPECT_TRUE(h.run(engine->runningPeltoSessionIds()).empty());
}

TEST(TerminalMirrorEngineTest, RegistryStatesBecomePushes) {
    EngineHarness h;
    const auto id = sessionId(21);
    h.registry->running = std::set<std::string>{id};
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"waiting", 1, std::nullopt}}};
    h.tree.write(id, conversation(1), h.ago(120s));
    auto engine = h.make();
    h.tick();
    EXPECT_TRUE(h.push->kinds().empty()) << "the first sight is the baseline";
    // The word is still waiting, but its number went from 1 to 2, which makes it a new event. The
    // second fast pass sees the same number again and must not push twice.
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"waiting", 2, std::nullopt}}};
    h.fastTick();
    h.fastTick();
    // Each push travels in a task of its own: the next one may be sent only once this one has arrived.
    for (int i = 0; i < 100 && h.push->kinds().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"busy", 3, std::nullopt}}};
    h.fastTick();
    // The reply is in the transcript before the state turns idle, so the pass that sees the change
    // from busy to idle also finds the finished answer. The busy state itself brings no push.
    h.tree.append(id, {Lines::assistant("late", "All done.")}, h.ago(0s));
    h.registry->statuses = std::map<std::string, ClaudeLiveStatus>{{id, {"idle", 4, std::nullopt}}};
    h.fastTick();
    for (int i = 0; i < 100 && h.push->kinds().size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(h.push->kinds(), (std::vector<watch::PlainPushKind>{watch::PlainPushKind::permission,
                                                                  watch::PlainPushKind::done}));
}

} // namespace
} // namespace zentrova::app
