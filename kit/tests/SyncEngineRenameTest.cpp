// Renaming a computer in virtual time against a relay stand-in that keeps the computer's metadata by
// version (compare and set) and answers scripted races, busy and rejected writes and lost
// acknowledgements; and removing a computer through the relay stand-in's routes.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using namespace std::chrono_literals;

/// What the stand-in does with one write before (or instead of) its compare and set.
enum class RenameWrite { apply, race, busyShort, busyLong, rejected, machineGone, noAck, unusable, offline };

/// The relay's side of "machine-update-metadata": one computer's metadata and version. Scripted
/// steps answer the next writes; without one a write is a compare and set. Writes wait while held.
class RenameRelay final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;

    // Succeeds without publishing a connection state. No test here sends into the two stream sinks
    // either, so the engine hears of no reconnect and no machine update over this transport. Tests
    // that need an update call applyMachineMetadataUpdate themselves.
    platform::Async<void> connect() override { co_return; }
    platform::Async<void> disconnect() override { co_return; }
    platform::Async<void> setAppState(bool) override { co_return; }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    // RPCs to the computer fail at once, as session RPCs do. A rename has to get through with
    // updateMachineMetadata alone.
    platform::Async<platform::Bytes> machineRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::machineUnavailable);
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string, std::int64_t,
                                                                  std::string) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    // A write passes three stages in this order: it is counted, it waits if a gate is held, then
    // it takes a scripted step or falls through to the compare and set. Because the version is
    // compared after the wait, a write that was held can lose to one that overtook it.
    platform::Async<RealtimeMetadataUpdate> updateMachineMetadata(std::string, std::int64_t expectedVersion,
                                                                  std::string encryptedMetadata) override {
        // Counted before anything can fail, so `writes` is the number of attempts, including
        // refused, offline and still held ones, and not the number of stored documents.
        ++writes;
        if (held) {
            auto gate = *held;
            // The gate is taken out of `held` before waiting, so one gate stops one write only.
            // The next write runs straight through, which is what lets a second rename overtake
            // the first.
            held.reset();
            co_await gate.wait();
        }
        auto step = RenameWrite::apply;
        if (!steps.empty()) {
            step = steps.front();
            // With repeatLast the final step stays in the queue and answers every later write.
            // Earlier steps are still used up one by one, and an empty queue means a plain compare
            // and set even when repeatLast is true.
            if (steps.size() > 1 || !repeatLast)
                steps.pop_front();
        }
        switch (step) {
        // The version moves but the metadata stays, so the caller always loses, even with the
        // right version. The reply carries the new version, and a retry that builds on it can
        // succeed: from version 3 a race answers 4, and a write expecting 4 is then stored as 5.
        case RenameWrite::race:
            // Another writer got there first.
            ++version;
            co_return RealtimeMetadataUpdate::versionMismatch(version, metadata);
        case RenameWrite::busyShort:
            // 50 ms lies below the shortest wait the engine accepts and the 10,000 ms of the next
            // case above the longest, so the two cases exercise both ends of the clamp (200 ms and
            // 2000 ms).
            throw PeltoRealtimeError::serverBusy(50);
        case RenameWrite::busyLong:
            throw PeltoRealtimeError::serverBusy(10'000);
        case RenameWrite::rejected:
            throw PeltoRealtimeError::serverRejected("Internal error");
        case RenameWrite::machineGone:
            // The same error kind as the rejected case; only the message differs. The engine tells
            // them apart by that text: this one makes the rename throw, while "Internal error" is
            // a soft failure that leaves the name queued.
            throw PeltoRealtimeError::serverRejected("Machine not found");
        case RenameWrite::noAck:
            // Thrown before the compare and set, so the relay's document is unchanged after it.
            // The engine counts it as a soft failure, just like a rejected or an unusable answer.
            throw PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout);
        case RenameWrite::unusable:
            co_return RealtimeMetadataUpdate::error();
        case RenameWrite::offline:
            // A transient failure: the name stays pending and a retry is scheduled, but the
            // failure count does not move.
            throw PeltoRealtimeError::of(PeltoRealtimeError::Code::notConnected);
        case RenameWrite::apply:
            break;
        }
        // A stale writer gets the current version and document back and changes nothing. A
        // matching one raises the version by exactly one, which the tests rely on when they expect
        // 4 after a first write at 3.
        if (expectedVersion != version)
            co_return RealtimeMetadataUpdate::versionMismatch(version, metadata);
        ++version;
        metadata = encryptedMetadata;
        co_return RealtimeMetadataUpdate::success(version, metadata);
    }

    std::int64_t version = 0;
    std::string metadata;
    std::deque<RenameWrite> steps;
    bool repeatLast = false;
    std::optional<platform::OneShotEvent> held;
    int writes = 0;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

// Runs a real SyncCoordinator on the harness's virtual clock, sleeper and queue, with RenameRelay
// as its socket. Tests script the relay, start a rename, move time on by hand, and then compare
// the relay's document with the engine's own state, which is read on the engine through
// SyncCoordinatorTestPeer.
class SyncEngineRenameTest : public ::testing::Test {
protected:
    static constexpr const char* machine = "m1";

    SyncEngineRenameTest() {
        // Must be set before start(), which copies the relay's version and metadata into the
        // engine's record. Both sides therefore begin at version 3, and a first write is not a
        // lost race.
        relay->version = 3;
        relay->metadata =
            seal(Json{{"host", "box"}, {"displayName", "Old"}, {"mcpPort", 4100}, {"future", {{"k", 1}}}});
        start();
    }

    // Also called by the restart test, so it must work a second time: it builds a new engine on
    // the same folder, credentials, keys and relay. Only what the old engine put in that folder or
    // those stores carries over.
    void start() {
        SyncCoordinator::Options options;
        options.clock = &harness.clock;
        options.sleeper = &harness.sleeper;
        options.executor = harness.queue.executor();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        // The engine is owned twice, by the harness and by `engine`. A test that wants the old one
        // gone has to reset both pointers.
        harness.engine = std::make_shared<SyncCoordinator>(
            harness.routedAPI(), harness.credentials, relay, harness.folder.path(), harness.keys,
            harness.cursorStore, [] { return std::nullopt; }, "ios/test",
            std::make_shared<RelayGapLedger>(nullptr), std::move(options));
        engine = harness.engine;
        // Seeds the record and the crypto directly instead of fetching a machine list. The opened
        // metadata is not seeded, so machineMetadata has no entry for the computer until an update
        // or a write is applied.
        harness.onEngine([this](SyncCoordinator& e) {
            Machine record;
            record.id = machine;
            record.metadata = relay->metadata;
            record.metadataVersion = relay->version;
            SyncCoordinatorTestPeer::machineRecords(e).insert_or_assign(machine, record);
            SyncCoordinatorTestPeer::machineCryptos(e).insert_or_assign(machine, crypto);
        });
    }

    std::string seal(const Json& document) const { return crypto.encryptMetadataDictionary(document); }
    Json relayDocument() const { return crypto.decryptJSON(relay->metadata); }

    /// The rename's answer, or "machine not found".
    std::string rename(std::optional<std::string> name) {
        std::string answer = "pending";
        auto task = harness.begin([this, name, &answer]() -> platform::Async<void> {
            try {
                auto outcome = co_await engine->renameMachine(machine, name);
                answer = outcome == MachineRenameOutcome::synced ? "synced" : "queued";
            } catch (const MachineRenameError&) {
                answer = "machine not found";
            }
        });
        // Work that is ready runs first, and virtual time moves only if the rename is still
        // waiting. A rename that settles at once costs no time, so tests can measure retry delays
        // exactly from the moment it returns. A blocked or busy push gets the whole first-attempt
        // wait, after which the engine answers "queued".
        harness.queue.drain();
        if (answer == "pending")
            harness.advance(SyncCoordinator::machineRenameFirstAttempt);
        return answer;
    }
    template <typename T>
    T read(const std::function<T(SyncCoordinator&)>& body) {
        // The body runs on the engine, and its result is copied out through the optional, since
        // onEngine itself hands nothing back here. Dereferencing it relies on onEngine having run
        // the body before it returns.
        std::optional<T> value;
        harness.onEngine([&](SyncCoordinator& e) { value = body(e); });
        return *value;
    }
    std::map<std::string, std::string> pending() {
        return read<std::map<std::string, std::string>>(
            [](SyncCoordinator& e) { return SyncCoordinatorTestPeer::pendingMachineNames(e); });
    }
    int failures() {
        // A computer without an entry counts as zero failures, so a cleared count and one that was
        // never set look the same to the tests.
        return read<int>([](SyncCoordinator& e) {
            auto found = SyncCoordinatorTestPeer::machineNameFailures(e).find(machine);
            return found == SyncCoordinatorTestPeer::machineNameFailures(e).end() ? 0 : found->second;
        });
    }
    bool gaveUp() {
        return read<bool>([](SyncCoordinator& e) {
            return SyncCoordinatorTestPeer::machineNameGaveUp(e).contains(machine);
        });
    }
    bool retryWaiting() {
        return read<bool>(
            [](SyncCoordinator& e) { return SyncCoordinatorTestPeer::machineNameRetryTask(e).has_value(); });
    }
    std::vector<std::chrono::nanoseconds> sleepsSince(std::size_t from) const {
        // Takes the list once, so both iterators belong to the same copy. `from` is capped at its
        // size, which gives an empty result instead of a range past the end.
        auto all = harness.sleeper.requested();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    SyncEngineHarness harness;
    // A fixed key, so that documents sealed before a restart still open afterwards, and so that
    // the test can read what the engine wrote.
    SessionCrypto crypto{std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, 9))};
    std::shared_ptr<RenameRelay> relay = std::make_shared<RenameRelay>();
    std::shared_ptr<SyncCoordinator> engine;
};

TEST_F(SyncEngineRenameTest, ANameIsTrimmedAndWrittenWithEveryOtherMemberKept) {
    EXPECT_EQ(rename("  Desk\n"), "synced");
    EXPECT_EQ(relayDocument(),
              (Json{{"host", "box"}, {"displayName", "Desk"}, {"mcpPort", 4100}, {"future", {{"k", 1}}}}));
    EXPECT_EQ(relay->version, 4);
    EXPECT_TRUE(pending().empty());
    // The file exists for names still waiting; once the last one is synced it is gone, not left
    // behind empty.
    EXPECT_FALSE(std::filesystem::exists(harness.folder.path() / "PendingMachineNames.json"));
    EXPECT_EQ(read<std::int64_t>([](SyncCoordinator& e) {
                  return SyncCoordinatorTestPeer::machineRecords(e).at(machine).metadataVersion;
              }),
              4);
    EXPECT_EQ(read<std::optional<std::string>>([](SyncCoordinator& e) {
                  return SyncCoordinatorTestPeer::machineMetadata(e).at(machine).displayName;
              }),
              "Desk");

    // Only spaces, or no name: the custom name goes and the other members stay.
    for (std::optional<std::string> cleared :
         {std::optional<std::string>("   "), std::optional<std::string>()}) {
        // The computer named itself again meanwhile, and the phone heard of it.
        relay->metadata = seal(Json{{"host", "box"}, {"displayName", "Desk"}, {"future", 1}});
        // The engine must see a newer version along with the new document. Each round thus starts
        // with "Desk" set on both sides, and clearing it needs a real write.
        ++relay->version;
        harness.onEngine([this](SyncCoordinator& e) {
            e.applyMachineMetadataUpdate(machine, relay->version, relay->metadata);
        });
        EXPECT_EQ(rename(cleared), "synced");
        EXPECT_EQ(relayDocument(), (Json{{"host", "box"}, {"future", 1}}));
    }
}

TEST_F(SyncEngineRenameTest, TheNameAlreadyOnTheRelayWritesNothing) {
    EXPECT_EQ(rename("Old"), "synced");
    // The engine compares the wanted name with the document it holds and settles without asking
    // the relay, so even the version stays at 3.
    EXPECT_EQ(relay->writes, 0);
    EXPECT_TRUE(pending().empty());
}

TEST_F(SyncEngineRenameTest, VersionRacesAndBusyAnswersShareFiveWritesPerPush) {
    // Four scripted answers plus the plain write that follows make exactly five. The races raise
    // the version from 3 to 6 and the last write stores 7. One more race would have used up the
    // push.
    relay->steps = {RenameWrite::race, RenameWrite::race, RenameWrite::busyShort, RenameWrite::race};
    EXPECT_EQ(rename("Desk"), "synced");
    EXPECT_EQ(relay->writes, 5);
    EXPECT_EQ(relayDocument()["displayName"], "Desk");
    EXPECT_EQ(failures(), 0);

    relay->steps = {RenameWrite::race};
    relay->repeatLast = true;
    relay->writes = 0;
    EXPECT_EQ(rename("Lab"), "queued");
    // The relay would lose races forever, so the push stops by its own limit. The five lost writes
    // together count as one failure, not five.
    EXPECT_EQ(relay->writes, 5);
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(pending().at(machine), "Lab");
    EXPECT_TRUE(retryWaiting());
    // The lost races still brought the relay's newest version home.
    EXPECT_EQ(read<std::int64_t>([](SyncCoordinator& e) {
                  return SyncCoordinatorTestPeer::machineRecords(e).at(machine).metadataVersion;
              }),
              relay->version);
}

TEST_F(SyncEngineRenameTest, BusyWaitsAreClampedToTwoHundredAndTwoThousandMilliseconds) {
    relay->steps = {RenameWrite::busyShort, RenameWrite::busyLong};
    const auto before = harness.sleeper.requested().size();
    std::string answer = "pending";
    // Started directly and not through rename(), which would jump over the whole first-attempt
    // wait in one step. Here time moves by exactly the two clamped waits, so the rename finishes
    // only if they are 200 ms and 2000 ms or less.
    harness.begin([this, &answer]() -> platform::Async<void> {
        auto outcome = co_await engine->renameMachine(machine, std::string("Desk"));
        answer = outcome == MachineRenameOutcome::synced ? "synced" : "queued";
    });
    harness.advance(200ms);
    harness.advance(2000ms);
    EXPECT_EQ(answer, "synced");
    auto sleeps = sleepsSince(before);
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 200ms), sleeps.end());
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 2000ms), sleeps.end());
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::nanoseconds(50ms)), 0);
}

TEST_F(SyncEngineRenameTest, SixSoftFailuresGiveUpUntilAnExplicitFlushOrARename) {
    // All three kinds of soft failure are mixed to show that they share one count. The rename uses
    // the first step and the five timed retries use the rest.
    relay->steps = {RenameWrite::rejected, RenameWrite::noAck, RenameWrite::unusable,
                    RenameWrite::rejected, RenameWrite::noAck, RenameWrite::rejected};
    EXPECT_EQ(rename("Desk"), "queued");
    EXPECT_EQ(failures(), 1);
    // Each retry waits 10 s doubled for every failure so far, 300 s at most.
    for (auto delay : {20s, 40s, 80s, 160s, 300s}) {
        const auto before = harness.sleeper.requested().size();
        // One second short of the delay nothing may have happened yet; the next second fires the
        // retry. The delays follow from the count: one failure gives 10 s x 2 = 20 s, four give
        // 160 s, and five would give 320 s but are capped at 300 s.
        harness.advance(delay - 1s);
        EXPECT_FALSE(gaveUp());
        harness.advance(1s);
        EXPECT_TRUE(std::find(harness.sleeper.requested().begin() + static_cast<std::ptrdiff_t>(before) - 1,
                              harness.sleeper.requested().end(),
                              std::chrono::nanoseconds(delay)) != harness.sleeper.requested().end())
            << delay.count();
    }
    EXPECT_EQ(failures(), 6);
    EXPECT_TRUE(gaveUp());
    // After the sixth failure no timer is left, so time alone never pushes the name again. The
    // name itself is kept and the computer is shown as unsynced.
    EXPECT_FALSE(retryWaiting());
    EXPECT_EQ(relay->writes, 6);
    auto shown = read<std::vector<MachineSummary>>(
        [](SyncCoordinator& e) { return SyncCoordinatorTestPeer::snapshot(e).machines; });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].nameUnsynced, true);
    EXPECT_EQ(pending().at(machine), "Desk");

    // The script is used up by now, so this push meets a plain compare and set. It clears the
    // given-up mark and the count as well as the pending name.
    harness.run([this]() -> platform::Async<void> { co_await engine->flushPendingMachineNames(); });
    EXPECT_FALSE(gaveUp());
    EXPECT_EQ(failures(), 0);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(relayDocument()["displayName"], "Desk");
}

TEST_F(SyncEngineRenameTest, AStartARenameOrAnExplicitFlushTriesAGivenUpNameAgain) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"start", [this] { harness.run([this]() -> platform::Async<void> { co_await engine->start(); }); }},
        {"rename", [this] { EXPECT_EQ(rename("Desk"), "synced"); }},
        {"flush",
         [this] {
             harness.run([this]() -> platform::Async<void> { co_await engine->flushPendingMachineNames(); });
         }},
    };
    for (const auto& [name, tryAgain] : ways) {
        // Puts the old name back on the relay for every round. Otherwise "Desk" would still be
        // there from the round before, and the final check would pass without a write.
        relay->metadata = seal(Json{{"host", "box"}, {"displayName", "Old"}});
        harness.onEngine([this](SyncCoordinator& e) {
            // The version is raised first so that the engine accepts the document as newer. The
            // three lines after it set up the given-up state by hand, which saves running six
            // failures each time.
            e.applyMachineMetadataUpdate(machine, ++relay->version, relay->metadata);
            SyncCoordinatorTestPeer::pendingMachineNames(e)[machine] = "Desk";
            SyncCoordinatorTestPeer::machineNameFailures(e)[machine] = 6;
            SyncCoordinatorTestPeer::machineNameGaveUp(e).insert(machine);
        });
        tryAgain();
        EXPECT_FALSE(gaveUp()) << name;
        EXPECT_EQ(failures(), 0) << name;
        EXPECT_TRUE(pending().empty()) << name;
        EXPECT_EQ(relayDocument()["displayName"], "Desk") << name;
    }
}

TEST_F(SyncEngineRenameTest, TheRetryWaitsForTheHighestFailureCount) {
    EXPECT_EQ(SyncCoordinator::machineNameRetryDelay(0), 10s);
    EXPECT_EQ(SyncCoordinator::machineNameRetryDelay(2), 40s);
    EXPECT_EQ(SyncCoordinator::machineNameRetryDelay(4), 160s);
    EXPECT_EQ(SyncCoordinator::machineNameRetryDelay(5), 300s);
    EXPECT_EQ(SyncCoordinator::machineNameBusyWait(50), 200ms);
    EXPECT_EQ(SyncCoordinator::machineNameBusyWait(10'000), 2000ms);
    relay->steps = {RenameWrite::offline};
    relay->repeatLast = true;
    harness.onEngine(
        [](SyncCoordinator& e) { SyncCoordinatorTestPeer::machineNameFailures(e)[machine] = 2; });
    // A transient failure neither counts nor resets; a rename forgets the old count.
    EXPECT_EQ(rename("Desk"), "queued");
    EXPECT_EQ(failures(), 0);
    // The rename forgot the count and left a timer based on zero failures. That timer is cancelled
    // and cleared, and a new one is scheduled for two failures: 10 s doubled twice is 40 s, which
    // the 39 s and 1 s steps below pin down.
    harness.onEngine([](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::machineNameRetryTask(e)->cancel();
        SyncCoordinatorTestPeer::machineNameRetryTask(e).reset();
        SyncCoordinatorTestPeer::machineNameFailures(e)[machine] = 2;
        e.scheduleMachineNameRetry();
    });
    harness.advance(39s);
    EXPECT_EQ(relay->writes, 1);
    harness.advance(1s);
    EXPECT_EQ(relay->writes, 2);
    // The retry failed offline again, and a transient failure leaves the count where it was.
    EXPECT_EQ(failures(), 2);
}

TEST_F(SyncEngineRenameTest, AFirstPushSlowerThanTheWaitAnswersQueuedAndStillCompletes) {
    relay->held = platform::OneShotEvent();
    // Copied before the rename starts, because the relay empties `held` when the write arrives.
    // Both copies stand for the same event, so setting this one releases the waiting write.
    auto gate = *relay->held;
    EXPECT_EQ(rename("Desk"), "queued");
    EXPECT_EQ(pending().at(machine), "Desk");
    // A retry is scheduled although the first push is still under way. When that push then
    // succeeds, it clears the pending name by itself.
    EXPECT_TRUE(retryWaiting());
    gate.set();
    harness.queue.drain();
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(relayDocument()["displayName"], "Desk");
}

TEST_F(SyncEngineRenameTest, TwoRenamesInARowLetTheSecondWinAndTheFirstRecordNothing) {
    relay->held = platform::OneShotEvent();
    auto gate = *relay->held;
    EXPECT_EQ(rename("First"), "queued");
    EXPECT_EQ(rename("Second"), "synced");
    // The first write wakes up expecting version 3 while the second has already stored 4, so it
    // loses the compare and set. Its push sees that a later rename has taken over and neither
    // writes again, nor counts a failure, nor touches the pending names.
    gate.set();
    harness.queue.drain();
    EXPECT_EQ(relayDocument()["displayName"], "Second");
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(failures(), 0);
    EXPECT_EQ(read<int>([](SyncCoordinator& e) {
                  return SyncCoordinatorTestPeer::machineNameGeneration(e).at(machine);
              }),
              2);
}

TEST_F(SyncEngineRenameTest, AComputerTheRelayNoLongerHasRestoresAnEarlierPendingName) {
    relay->steps = {RenameWrite::machineGone};
    EXPECT_EQ(rename("Desk"), "machine not found");
    EXPECT_TRUE(pending().empty());

    // The first rename stays pending because being offline is transient. The second learns that
    // the computer is gone, so its own name is dropped and the one that was waiting before it
    // comes back.
    relay->steps = {RenameWrite::offline, RenameWrite::machineGone};
    EXPECT_EQ(rename("Earlier"), "queued");
    EXPECT_EQ(rename("Later"), "machine not found");
    EXPECT_EQ(pending().at(machine), "Earlier");

    // Without a record the engine does not know the computer at all, and the caller gets the same
    // error as when the relay reports it gone. The earlier pending name survives that too.
    harness.onEngine([](SyncCoordinator& e) { SyncCoordinatorTestPeer::machineRecords(e).clear(); });
    EXPECT_EQ(rename("Desk"), "machine not found");
    EXPECT_EQ(pending().at(machine), "Earlier");
}

TEST_F(SyncEngineRenameTest, UnreadableMetadataIsNeverWrittenOver) {
    harness.onEngine([](SyncCoordinator& e) {
        // This string did not come from seal(), so the engine cannot open it. Writing a name then
        // would lose the other members, so the push counts a soft failure and sends nothing.
        SyncCoordinatorTestPeer::machineRecords(e).at(machine).metadata = "bm90IHNlYWxlZA==";
    });
    EXPECT_EQ(rename("Desk"), "queued");
    EXPECT_EQ(relay->writes, 0);
    EXPECT_EQ(failures(), 1);
}

TEST_F(SyncEngineRenameTest, OnlyMetadataVersionsThatAreNotOlderAreApplied) {
    const auto newer = seal(Json{{"host", "box"}, {"displayName", "Newer"}});
    const auto older = seal(Json{{"host", "box"}, {"displayName", "Older"}});
    harness.onEngine([&](SyncCoordinator& e) {
        e.applyMachineMetadataUpdate(machine, 2, older);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(e).at(machine).metadataVersion, 3);
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineMetadata(e).contains(machine));
        // An equal version is applied, even with different content; only a lower one, like the 2
        // above, is dropped. Applying it also fills the opened metadata and the snapshot the
        // interface is given.
        e.applyMachineMetadataUpdate(machine, 3, newer);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(e).at(machine).metadata, newer);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineMetadata(e).at(machine).displayName, "Newer");
        ASSERT_EQ(SyncCoordinatorTestPeer::snapshot(e).machines.size(), 1u);
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).machines[0].displayName, "Newer");
    });
}

TEST_F(SyncEngineRenameTest, PendingNamesSurviveARestartOnTheSameFolder) {
    relay->steps = {RenameWrite::offline};
    // The relay stays offline through the stop and the restart, so no push can settle the name
    // before the test has read it back from the new engine.
    relay->repeatLast = true;
    EXPECT_EQ(rename("Desk"), "queued");
    harness.run([this]() -> platform::Async<void> { co_await engine->stop(); });
    engine.reset();
    harness.engine.reset();
    // Lets work that is still queued for the old engine finish before a new one opens the same
    // folder.
    harness.queue.drain();
    start();
    std::map<std::string, std::string> restored;
    harness.run([this, &restored]() -> platform::Async<void> {
        restored = co_await engine->pendingMachineNameIntents();
    });
    EXPECT_EQ(restored, (std::map<std::string, std::string>{{machine, "Desk"}}));
    relay->steps.clear();
    harness.run([this]() -> platform::Async<void> { co_await engine->flushPendingMachineNames(); });
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(relayDocument()["displayName"], "Desk");
}

TEST_F(SyncEngineRenameTest, RemovingAComputerForgetsItOnlyWhenTheRelayDid) {
    // The relay refuses first, and the engine must then throw and keep both the record and the
    // crypto. Forgetting them before the answer would hide a computer the account still has.
    harness.routes->answerJSON("DELETE /v1/machines/m1", 500, Json{{"error", "boom"}});
    bool threw = false;
    harness.run([this, &threw]() -> platform::Async<void> {
        try {
            co_await engine->deleteMachine(machine);
        } catch (const std::exception&) {
            threw = true;
        }
    });
    EXPECT_TRUE(threw);
    EXPECT_TRUE(read<bool>([](SyncCoordinator& e) {
        return SyncCoordinatorTestPeer::machineRecords(e).contains(machine) &&
               SyncCoordinatorTestPeer::machineCryptos(e).contains(machine);
    }));

    harness.routes->answerJSON("DELETE /v1/machines/m1", 200,
                               Json{{"success", true}, {"machineId", machine}});
    harness.run([this]() -> platform::Async<void> { co_await engine->deleteMachine(machine); });
    EXPECT_FALSE(read<bool>([](SyncCoordinator& e) {
        return SyncCoordinatorTestPeer::machineRecords(e).contains(machine) ||
               SyncCoordinatorTestPeer::machineCryptos(e).contains(machine);
    }));
    EXPECT_GE(harness.routes->count("DELETE /v1/machines/m1"), 2u);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
