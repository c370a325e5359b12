// Computers as the engine learns them: list records merged with the stored ones, the presence
// bookkeeping of list and realtime records, the shown presence with its grace windows, the computer
// rows, and why a session cannot be resumed on its computer.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using Presence = SyncCoordinator::MachinePresence;

// Wall time in milliseconds that the tests put on the harness clock. Activity times are written as
// offsets from it, so an age is exact to the millisecond and a limit can be tested on both sides.
constexpr std::int64_t machinesNow = 1'800'000'000'000;

/// A machine record whose metadata is sealed under its own data key, wrapped to the account.
Machine machinesRecord(const SyncEngineHarness& harness, const std::string& id,
                       const platform::Json& metadata, std::int64_t version = 1) {
    // The key is the same for every call, so metadata sealed by one call opens under the data key
    // of another. The merge test relies on this when it moves just the metadata field from one
    // record into another.
    const platform::Bytes key(32, 0x31);
    Machine m;
    m.id = id;
    m.dataEncryptionKey = Base64Coding::encode(harness.accountKeys().wrap(key));
    const std::string text = metadata.dump();
    m.metadata = Base64Coding::encode(DataKeySessionEncryptor(key).encrypt(platform::bytesOf(text)));
    m.metadataVersion = version;
    return m;
}

/// Lets a delayed publication run, so nothing waits on virtual time when the engine goes.
void machinesSettle(SyncEngineHarness& harness) {
    harness.advance(std::chrono::seconds(2));
}

// Called before harness.make(), so the engine is built when the clock already shows machinesNow
// and the ages in the tests come out as written.
void machinesAtNow(SyncEngineHarness& harness) {
    harness.clock.setWallTime(platform::Clock::WallTime(std::chrono::milliseconds(machinesNow)));
}

// The list's claim that a computer is active is weighed against activeAt and the last offline
// event. Up to and including 120000 ms the claim holds, one millisecond more makes it stale, and
// an offline event beats it when its time is equal or later.
TEST(SyncEngineMachinesTest, TheListDecidesActivityByItsAgeAndLaterOfflineEvents) {
    struct Case {
        const char* what;
        std::int64_t activeAt;
        std::optional<std::int64_t> offlineEventAt;
        bool active;
        bool stale;
    } cases[] = {
        {"120000 ms old is a heartbeat", machinesNow - 120'000, std::nullopt, true, false},
        {"120001 ms old is stale", machinesNow - 120'001, std::nullopt, false, true},
        {"an offline event at the same millisecond wins", machinesNow - 5, machinesNow - 5, false, false},
        {"an older offline event loses", machinesNow - 5, machinesNow - 6, true, false},
        {"no activity time is a heartbeat", 0, std::nullopt, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The presence maps live in the engine and are keyed by computer id. Since all cases use
        // the id "m", a shared engine would carry the marks of one case into the next.
        SyncEngineHarness harness;
        machinesAtNow(harness);
        harness.make();
        Machine m = machinesRecord(harness, "m", {{"host", "desk"}});
        // The record claims to be active in all five cases, so an inactive result comes from the
        // engine's own decision and not from the input.
        m.active = true;
        m.activeAt = k.activeAt;
        harness.onEngine([&](SyncCoordinator& engine) {
            // The offline event has to be in place before the record is applied, because it is
            // compared with activeAt during the merge.
            if (k.offlineEventAt)
                SyncCoordinatorTestPeer::machineOfflineEventAt(engine)["m"] = *k.offlineEventAt;
            // The second argument tells the source of the records: true for a list, false for a
            // realtime record. The two treat a missing activity time differently, as the next test
            // shows.
            engine.applyMachines({m}, true);
            EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(engine).at("m").active, k.active);
            EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(engine).contains("m"), k.active);
            // A stale computer counts as having been online once, although it gets no heartbeat. A
            // computer whose claim loses to an offline event gets neither mark.
            EXPECT_EQ(SyncCoordinatorTestPeer::machineWasOnline(engine).contains("m"), k.stale || k.active);
            if (k.stale) {
                // The offline time is set back by the full 45 seconds of grace. With since at now
                // - 45000, machinePresence finds the window already over, so the row goes offline
                // without first showing as reconnecting.
                EXPECT_EQ(SyncCoordinatorTestPeer::machineOfflineSince(engine).at("m"), machinesNow - 45'000);
                EXPECT_FALSE(SyncCoordinatorTestPeer::snapshot(engine).machines.at(0).isOnline)
                    << "a stale computer shows offline at once";
            }
            EXPECT_EQ(SyncCoordinatorTestPeer::machineMetadata(engine).at("m").host, "desk");
        });
        machinesSettle(harness);
    }
}

// An activeAt of 0 means the record names no time. From a list it fills in a heartbeat that is
// missing but does not renew one that exists; from a realtime record it counts as activity right
// now.
TEST(SyncEngineMachinesTest, AListHeartbeatWithoutTimeRefreshesOnlyAMissingOneButARealtimeRecordAlways) {
    SyncEngineHarness harness;
    machinesAtNow(harness);
    harness.make();
    Machine m = machinesRecord(harness, "m", {{"host", "desk"}});
    m.active = true;
    m.activeAt = 0;
    harness.onEngine([&](SyncCoordinator& engine) {
        // The 7 is an arbitrary old heartbeat that cannot be confused with machinesNow, so the
        // checks can tell a kept value from a refreshed one.
        SyncCoordinatorTestPeer::machineHeartbeatLocal(engine)["m"] = 7;
        engine.applyMachines({m}, true);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(engine).at("m"), 7);
        engine.applyMachines({m}, false);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(engine).at("m"), machinesNow);
    });
    machinesSettle(harness);
}

// Metadata and daemon state carry separate versions and are merged separately, so one incoming
// record can lose on the first and win on the second. Versions are compared only while the data
// key stays the same.
TEST(SyncEngineMachinesTest, RecordsOfTheSameKeyMergeByVersionAndAnotherKeyReplaces) {
    SyncEngineHarness harness;
    machinesAtNow(harness);
    harness.make();
    Machine stored = machinesRecord(harness, "m", {{"host", "old"}}, 5);
    stored.daemonState = "old-state";
    stored.daemonStateVersion = 1;
    // The copy keeps the stored data key, which makes this a merge and not a replacement. Metadata
    // then goes down from version 5 to 4 and must lose, while daemon state goes up from 1 to 2 and
    // must win.
    Machine incoming = stored;
    incoming.metadata = machinesRecord(harness, "m", {{"host", "new"}}, 4).metadata;
    incoming.metadataVersion = 4;
    incoming.daemonState = "new-state";
    incoming.daemonStateVersion = 2;
    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applyMachines({stored}, true);
        engine.applyMachines({incoming}, true);
        const Machine& merged = SyncCoordinatorTestPeer::machineRecords(engine).at("m");
        EXPECT_EQ(merged.metadataVersion, 5);
        EXPECT_EQ(merged.metadata, stored.metadata);
        EXPECT_EQ(merged.daemonState, "new-state");
        // The decoded metadata has to follow the record that won. Had the engine decoded the
        // incoming text before merging, the host would read "new" next to a stored version of 5.
        EXPECT_EQ(SyncCoordinatorTestPeer::machineMetadata(engine).at("m").host, "old");

        // Version 1 is lower than the stored 5 on purpose: under a new key the old numbering no
        // longer counts, so the record is taken as it is.
        Machine rekeyed = machinesRecord(harness, "m", {{"host", "rekeyed"}}, 1);
        rekeyed.dataEncryptionKey =
            Base64Coding::encode(harness.accountKeys().wrap(platform::Bytes(32, 0x44)));
        // The metadata is sealed again because the helper seals under its own constant key, and
        // that text would not open with the key just put into the record.
        rekeyed.metadata = Base64Coding::encode(DataKeySessionEncryptor(platform::Bytes(32, 0x44))
                                                    .encrypt(platform::bytesOf(R"({"host":"rekeyed"})")));
        engine.applyMachines({rekeyed}, true);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(engine).at("m").metadataVersion, 1);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineMetadata(engine).at("m").host, "rekeyed");
    });
    machinesSettle(harness);
}

TEST(SyncEngineMachinesTest, AnInactiveComputerShowsOnlineNineSecondsThenReconnectingUntilFortyFive) {
    // Each row gives active, the offline time, now and the expected pair of online and
    // reconnecting. With since at 1000, 8999 ms later is still plainly online, 9000 ms starts
    // reconnecting, 44999 ms is its last moment and 45000 ms is offline. A now before since, as
    // 999 is, gives no grace.
    const std::tuple<bool, std::optional<std::int64_t>, std::int64_t, Presence> cases[] = {
        {true, std::nullopt, 0, {true, false}},       {false, std::nullopt, 0, {false, false}},
        {false, 1000, 999, {false, false}},           {false, 1000, 1000 + 8'999, {true, false}},
        {false, 1000, 1000 + 9'000, {true, true}},    {false, 1000, 1000 + 44'999, {true, true}},
        {false, 1000, 1000 + 45'000, {false, false}},
    };
    for (const auto& [active, since, now, want] : cases)
        EXPECT_EQ(SyncCoordinator::machinePresence(active, since, now), want) << now;

    SyncEngineHarness harness;
    machinesAtNow(harness);
    harness.make();
    Machine seen = machinesRecord(harness, "seen", {{"host", "a"}});
    seen.active = true;
    seen.activeAt = machinesNow;
    Machine never = machinesRecord(harness, "never", {{"host", "b"}});
    // The list makes "seen" online, and the realtime record then makes it inactive and starts its
    // grace. "never" is not marked active at any point, so it has no grace to use.
    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applyMachines({seen, never}, true);
        seen.active = false;
        engine.applyMachines({seen}, false);
        // Ten seconds lie between the 9 and 45 second limits, so "seen" is reconnecting, which
        // still counts as online in the row. Overriding the machine clock moves the presence time
        // without running the harness's timers, and the rows have to be rebuilt to see it.
        SyncCoordinatorTestPeer::machineClockOverride(engine) = machinesNow + 10'000;
        engine.rebuildMachines();
        for (const auto& row : SyncCoordinatorTestPeer::snapshot(engine).machines)
            EXPECT_EQ(row.isOnline, row.id == "seen") << row.id << ": only a computer seen online has grace";
    });
    machinesSettle(harness);
}

TEST(SyncEngineMachinesTest, AComputerRowCarriesItsAgentsAndNameState) {
    SyncEngineHarness harness;
    machinesAtNow(harness);
    harness.make();
    // The metadata names hermes twice with opposite values: true directly under cliAvailability
    // and false under agents. The row must show true, so the direct entry wins, while kimi is
    // found under agents alone.
    platform::Json metadata = {
        {"host", "desk"},
        {"displayName", "Desk"},
        {"resumeSupportRPCAvailable", true},
        {"cliAvailability",
         {{"hermes", true}, {"agents", {{"hermes", false}, {"kimi", true}}}, {"versions", {{"kimi", "2"}}}}}};
    Machine full = machinesRecord(harness, "full", metadata);
    Machine bare;
    bare.id = "bare";
    harness.onEngine([&](SyncCoordinator& engine) {
        // The mark is set before the records are applied, because applyMachines builds the rows
        // that are read below.
        SyncCoordinatorTestPeer::machineNameGaveUp(engine).insert("full");
        engine.applyMachines({full, bare}, true);
        std::map<std::string, MachineSummary> rows;
        for (const auto& row : SyncCoordinatorTestPeer::snapshot(engine).machines)
            rows[row.id] = row;
        EXPECT_EQ(rows["full"].agentAvailability,
                  (std::map<std::string, bool>{{"hermes", true}, {"kimi", true}}));
        EXPECT_EQ(rows["full"].agentVersions, (std::map<std::string, std::string>{{"kimi", "2"}}));
        EXPECT_TRUE(rows["full"].resumeRPCAvailable);
        EXPECT_EQ(rows["full"].nameUnsynced, true);
        EXPECT_EQ(rows["bare"].agentAvailability, (std::map<std::string, bool>{}));
        EXPECT_EQ(rows["bare"].agentVersions, (std::map<std::string, std::string>{}));
        EXPECT_FALSE(rows["bare"].resumeRPCAvailable);
        // Without the gave-up mark the name state is an empty optional and not false, so code
        // reading the row must tell the two apart.
        EXPECT_EQ(rows["bare"].nameUnsynced, std::nullopt);
    });
    machinesSettle(harness);
}

// An activity event carries an id and a time but no record, so for an unknown id it must leave no
// record and no presence mark behind.
TEST(SyncEngineMachinesTest, ActivityEventsForUnknownComputersChangeNothing) {
    SyncEngineHarness harness;
    machinesAtNow(harness);
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applyMachineActivity("nobody", true, machinesNow);
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineSeenActiveAt(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineHeartbeatLocal(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(engine).empty());
    });
    machinesSettle(harness);
}

TEST(SyncEngineMachinesTest, ResumeIsOfferedOnlyForAStoppedSessionOnAReachableComputerThatCanResume) {
    using R = ResumeUnavailableReason;
    auto meta = [](platform::Json j) { return std::optional<SessionMetadata>(SessionMetadata::decode(j)); };
    const platform::Json claude = {{"machineId", "m"}, {"claudeSessionId", "c1"}};
    // This session could be resumed by its own account, since resumeSupported is true; what stops
    // it is a flavor that the agent catalog does not hold. The custom copy below differs in its
    // flavor alone and passes.
    const platform::Json acp = {
        {"machineId", "m"},
        {"flavor", "no-such-agent"},
        {"acpSession", {{"controlVersion", 1}, {"sessionId", "a1"}, {"resumeSupported", true}}}};
    platform::Json custom = acp;
    custom["flavor"] = "custom:mine";
    const platform::Json refused = {
        {"machineId", "m"},
        {"acpSession", {{"controlVersion", 1}, {"sessionId", "a1"}, {"resumeSupported", false}}}};
    // An empty want means that nothing stands in the way. The running case comes with no metadata,
    // an offline computer and no resume call, yet expects no reason, so running is decided before
    // the rest. An rpc value that is not set counts as unsupported.
    struct Case {
        const char* what;
        bool running;
        std::optional<SessionMetadata> metadata;
        bool online;
        std::optional<bool> rpc;
        std::optional<R> want;
    } cases[] = {
        {"a running session needs no resume", true, std::nullopt, false, std::nullopt, std::nullopt},
        {"no metadata", false, std::nullopt, true, true, R::missingMachineID},
        {"no backend id", false, meta({{"machineId", "m"}}), true, true, R::missingBackendID},
        {"an agent that refuses", false, meta(refused), true, true, R::agentNotResumable},
        {"an agent without a catalog entry", false, meta(acp), true, true, R::agentNotResumable},
        {"a custom agent skips the catalog", false, meta(custom), true, true, std::nullopt},
        {"an offline computer", false, meta(claude), false, true, R::machineOffline},
        {"no resume call", false, meta(claude), true, std::nullopt, R::machineUnsupported},
        {"resumable", false, meta(claude), true, true, std::nullopt},
    };
    SyncEngineHarness harness;
    harness.make();
    Machine m;
    m.id = "m";
    harness.onEngine([&](SyncCoordinator& engine) {
        // The record is put straight into the map, because whether the computer is online and
        // offers the resume call is passed in as arguments and not taken from presence.
        SyncCoordinatorTestPeer::machineRecords(engine)["m"] = m;
        for (const auto& k : cases) {
            Session record;
            record.id = "s";
            record.active = k.running;
            EXPECT_EQ(engine.resumeAvailability(record, k.metadata, k.online, k.rpc), k.want) << k.what;
        }
    });
    machinesSettle(harness);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
