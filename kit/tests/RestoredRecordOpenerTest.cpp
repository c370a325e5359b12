// The saved session records opened on several threads: each opens to what it opens to alone, keys
// that do not open are left for the engine, and an engine that restores through the openings ends
// with the state of one that opens every record itself.

#include "kit/Sync/RestoredRecordOpener.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/SyncEngine/SyncCoordinatorRestoredOpenings.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using kit::testing::listFixtureDataKey;
using kit::testing::listFixtureRecord;
using kit::testing::ListFixtureSession;

// Encrypts with the fixture data key that belongs to keyOf, which need not be the id of the record
// the text goes into. A record given a text sealed for "elsewhere" carries well-formed Base64 that
// its own key cannot decrypt.
std::string openerSealed(const std::string& keyOf, const std::string& text) {
    DataKeySessionEncryptor encryptor(listFixtureDataKey(keyOf));
    return Base64Coding::encode(encryptor.encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// Goes through the list fixture's JSON form and reads it back as a Session. The tests rely on two
// things it sets up: the wrapped key is the fixture data key of the id, and the metadata path is
// "/work/" followed by the id.
Session openerRecord(const AccountKeys& keys, const std::string& id,
                     std::optional<std::string> machineId = std::nullopt) {
    ListFixtureSession s;
    s.id = id;
    s.machineId = std::move(machineId);
    return listFixtureRecord(keys, s).get<Session>();
}

/// What the opener is for: the records of every kind a saved list can hold, each with what its
/// opening must be.
struct OpenerCase {
    Session record;
    /// Whether the record's key opens (a record without one is left out too).
    bool opens = true;
    // Looked at only when opens is true, because the test moves on to the next case before it
    // reaches the metadata checks.
    bool metadataDecodes = true;
    // Left empty for a record that has no agent state at all. The test counts that as false, since
    // nothing can then have been decoded.
    std::optional<bool> agentStateDecodes;
};

OpenerCase openerCase(Session record, bool opens = true, bool metadataDecodes = true,
                      std::optional<bool> agentStateDecodes = std::nullopt) {
    return OpenerCase{std::move(record), opens, metadataDecodes, agentStateDecodes};
}

// Each record has an id of its own, because the tests look the openings up by id and the fixture
// derives the data key from it. Four of the eleven cases have a key that does not open; the first
// test subtracts exactly that number, so a new case of that sort must change the count there.
std::vector<OpenerCase> openerCases(const AccountKeys& keys) {
    // Only the wrapping account differs here: the callers' account keys are made from other bytes,
    // so nothing wrapped by this one opens for them.
    const AccountKeys otherAccount(platform::Bytes(32, 0x33));
    std::vector<OpenerCase> cases;
    cases.push_back(openerCase(openerRecord(keys, "wrapped")));
    {
        Session record = openerRecord(keys, "other-account");
        // The data key inside is the right one for this id. Only the account it is wrapped for is
        // wrong, so the failure can come from nothing but the unwrapping.
        record.dataEncryptionKey =
            Base64Coding::encode(otherAccount.wrap(listFixtureDataKey("other-account")));
        cases.push_back(openerCase(record, false));
    }
    {
        Session record = openerRecord(keys, "no-key");
        record.dataEncryptionKey.reset();
        cases.push_back(openerCase(record, false));
    }
    {
        Session record = openerRecord(keys, "not-base64");
        record.dataEncryptionKey = "%%%not base64%%%";
        cases.push_back(openerCase(record, false));
    }
    {
        Session record = openerRecord(keys, "destroyed");
        // One byte in valid Base64: unlike the case before it, this text decodes, and it fails
        // only because the byte is no wrapped key.
        record.dataEncryptionKey = platform::Base64::encode(platform::Bytes(1, 0xff));
        cases.push_back(openerCase(record, false));
    }
    {
        Session record = openerRecord(keys, "metadata-under-another-key");
        // The record's key still opens, so an opening must exist for it, only without decoded
        // metadata. An unreadable field must not cost the session its key.
        record.metadata = openerSealed("elsewhere", R"({"path":"/x","host":"h"})");
        cases.push_back(openerCase(record, true, false));
    }
    {
        Session record = openerRecord(keys, "metadata-not-json");
        // Sealed under the record's own key, so decryption succeeds and it is the reading of the
        // JSON that fails.
        record.metadata = openerSealed("metadata-not-json", "not json");
        cases.push_back(openerCase(record, true, false));
    }
    {
        Session record = openerRecord(keys, "no-metadata");
        record.metadata.reset();
        cases.push_back(openerCase(record, true, false));
    }
    {
        Session record = openerRecord(keys, "agent-state");
        record.agentState = openerSealed("agent-state", R"({"controlledByUser":true})");
        cases.push_back(openerCase(record, true, true, true));
    }
    {
        Session record = openerRecord(keys, "agent-state-malformed");
        // This decrypts and parses as JSON, but a number stands where requests are expected, so no
        // agent state comes of it. The metadata must decode all the same, as the two fields
        // succeed or fail separately.
        record.agentState = openerSealed("agent-state-malformed", R"({"requests":7})");
        cases.push_back(openerCase(record, true, true, false));
    }
    {
        Session record = openerRecord(keys, "agent-state-under-another-key");
        record.agentState = openerSealed("elsewhere", R"({"controlledByUser":true})");
        cases.push_back(openerCase(record, true, true, false));
    }
    return cases;
}

// Compares each case with two yardsticks: the outcome written down in the case, and what the
// static open gives for the same record by itself. The second alone would not notice a fault that
// both ways of opening share.
TEST(RestoredRecordOpenerTest, EveryRecordOpensOnAnyNumberOfThreadsAsItOpensAlone) {
    const AccountKeys keys(platform::Bytes(32, 0x5a));
    const auto cases = openerCases(keys);
    // Enough ordinary records around the cases for every thread to have a share, the cases among them.
    std::vector<Session> records;
    // A case follows the plain records 0, 70, 140 and so on, up to 700 for the eleventh; at 770 no
    // case is left. There is room for twelve cases, and with a thirteenth the size check after the
    // loop would fail.
    for (int i = 0; i < 800; ++i) {
        records.push_back(openerRecord(keys, "plain-" + std::to_string(i)));
        if (i % 70 == 0 && static_cast<std::size_t>(i / 70) < cases.size())
            records.push_back(cases[static_cast<std::size_t>(i / 70)].record);
    }
    ASSERT_EQ(records.size(), 800 + cases.size());
    // A later copy of a record under another key is not what its first copy opens to.
    Session laterCopy = openerRecord(keys, "wrapped");
    // This key is wrapped for the right account and would open, but to a different data key. If
    // the opener let the last copy of an id win, the key text and data key checks for "wrapped"
    // would fail.
    laterCopy.dataEncryptionKey = Base64Coding::encode(keys.wrap(listFixtureDataKey("elsewhere")));
    records.push_back(laterCopy);

    // There are 812 records by now, which three threads cannot share out equally, so the counts
    // cover an uneven split as well as a single thread and the upper limit.
    for (std::size_t threads : {std::size_t{1}, std::size_t{3}, RestoredRecordOpener::maximumThreads}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        RestoredRecordOpener opener(keys, records, threads);
        // Nothing in the test waits for the threads, so all openings must be complete by the time
        // take returns.
        RestoredRecordOpenings openings = opener.take();
        // 800 plain records and 11 cases less the 4 that do not open make 807. The later copy of
        // "wrapped" adds nothing, since an id has one opening.
        EXPECT_EQ(openings.size(), 800 + cases.size() - 4) << "the four keys that do not open are left out";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.record.id);
            const auto found = openings.byID().find(c.record.id);
            ASSERT_EQ(found != openings.byID().end(), c.opens);
            if (!c.opens)
                continue;
            const RestoredRecordOpening& opening = found->second;
            const auto alone = RestoredRecordOpener::open(keys, c.record);
            ASSERT_TRUE(alone);
            // The opening carries the texts it was made from, so that whoever uses it can tell
            // whether they still match the record at hand.
            EXPECT_EQ(opening.keyText, *c.record.dataEncryptionKey);
            EXPECT_EQ(opening.crypto.dataEncryptionKey(), listFixtureDataKey(c.record.id));
            EXPECT_EQ(opening.crypto.dataEncryptionKey(), alone->crypto.dataEncryptionKey());
            EXPECT_EQ(opening.metadataText, c.record.metadata);
            EXPECT_EQ(opening.metadata.has_value(), c.metadataDecodes);
            EXPECT_EQ(opening.metadata, alone->metadata);
            if (opening.metadata) {
                EXPECT_EQ(opening.metadata->path, "/work/" + c.record.id);
            }
            EXPECT_EQ(opening.agentStateText, c.record.agentState);
            // An empty expectation means the record had no agent state, which must give no decoded
            // value either.
            EXPECT_EQ(opening.agentState.has_value(), c.agentStateDecodes.value_or(false));
            EXPECT_EQ(opening.agentState, alone->agentState);
        }
        // The first, a middle and the last plain record, so that a share cut short at either end
        // would show.
        for (int i : {0, 399, 799}) {
            const auto found = openings.byID().find("plain-" + std::to_string(i));
            ASSERT_NE(found, openings.byID().end()) << i;
            EXPECT_EQ(found->second.crypto.dataEncryptionKey(),
                      listFixtureDataKey("plain-" + std::to_string(i)));
        }
    }
}

// take hands an opening out only if both the id and the key text match, and removes it when it
// does. The refused calls come first, to show that they use nothing up.
TEST(RestoredRecordOpenerTest, AnOpeningIsTakenOnceAndOnlyForTheKeyTextItWasOpenedFrom) {
    const AccountKeys keys(platform::Bytes(32, 0x5a));
    const std::vector<Session> records = {openerRecord(keys, "a"), openerRecord(keys, "b")};
    RestoredRecordOpener opener(keys, records);
    RestoredRecordOpenings openings = opener.take();
    const std::string otherKey = Base64Coding::encode(keys.wrap(listFixtureDataKey("elsewhere")));

    // The other key would open for this account too, so the refusal rests on the text being
    // different and not on a failed unwrapping.
    EXPECT_FALSE(openings.take("a", otherKey));
    EXPECT_FALSE(openings.take("a", std::nullopt));
    EXPECT_FALSE(openings.take("missing", records[0].dataEncryptionKey));
    EXPECT_EQ(openings.size(), 2u) << "a refused take leaves the opening";
    auto taken = openings.take("a", records[0].dataEncryptionKey);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->crypto.dataEncryptionKey(), listFixtureDataKey("a"));
    // The very call that succeeded above now finds nothing, and only the opening of "b" remains.
    EXPECT_FALSE(openings.take("a", records[0].dataEncryptionKey));
    EXPECT_EQ(openings.size(), 1u);
}

/// The state a restore leaves behind, in comparable form.
struct RestoredState {
    std::map<std::string, Session> records;
    std::map<std::string, SessionMetadata> metadata;
    std::map<std::string, AgentState> agentStates;
    std::map<std::string, SessionUnreadableReason> unreadable;
    std::map<std::string, std::string> keyBlobs;
    std::map<std::string, std::string> keys;
    // Holds the data key of each session's encryptor rather than the encryptor, so that two
    // restores can be compared by value.
    std::map<std::string, std::optional<platform::Bytes>> cryptoKeys;
    // Records whose computer the engine does not know yet; they are kept apart from the ordinary
    // records.
    std::map<std::string, Session> held;
    std::vector<SessionSummary> summaries;
    std::optional<std::int64_t> cursor;
    bool openingsLeft = false;
};

// Runs one restore in a fresh harness and copies out what it leaves. Both variants take the same
// path up to the point where the openings are dropped, so any difference between their results
// comes from the openings alone.
RestoredState restoredThrough(bool withOpenings, const std::vector<Session>& saved) {
    SyncEngineHarness harness;
    // A session marked as deleted here must not come back from the saved file, even though its key
    // opens.
    harness.tombstones->add({"purged"});
    PersistedSessionRecords file;
    file.records = saved;
    file.cursor = 77;
    file.complete = true;
    // The file has to be on disk before the engine is made, because the engine already holds its
    // openings when the block below starts.
    harness.disk().saveSessionRecords(file);
    harness.make();
    RestoredState state;
    harness.onEngine([&](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::restoredOpenings(engine));
        // Without openings the engine has to unwrap and decode every record itself, which gives
        // the state to compare with.
        if (!withOpenings)
            SyncCoordinatorTestPeer::restoredOpenings(engine).reset();
        // The computer must be known before the restore runs, or the record on "m-known" would be
        // held back like the one on "m-unknown".
        Machine known;
        known.id = "m-known";
        SyncCoordinatorTestPeer::machineRecords(engine).emplace(known.id, known);
        engine.restoreSessionRecordsFromDisk();
        state.records = SyncCoordinatorTestPeer::sessionRecords(engine);
        state.metadata = SyncCoordinatorTestPeer::sessionMetadata(engine);
        state.agentStates = SyncCoordinatorTestPeer::agentStates(engine);
        state.unreadable = SyncCoordinatorTestPeer::unreadableKeys(engine);
        state.keyBlobs = SyncCoordinatorTestPeer::sessionKeyBlobs(engine);
        state.keys = SyncCoordinatorTestPeer::sessionKeys(engine);
        for (const auto& [id, crypto] : SyncCoordinatorTestPeer::sessionCryptos(engine))
            state.cryptoKeys.emplace(id, crypto.dataEncryptionKey());
        state.held = SyncCoordinatorTestPeer::heldForUnknownComputer(engine);
        state.summaries = SyncCoordinatorTestPeer::snapshot(engine).sessions;
        state.cursor = SyncCoordinatorTestPeer::sessionsCursor(engine);
        state.openingsLeft = SyncCoordinatorTestPeer::restoredOpenings(engine) != nullptr;
    });
    return state;
}

TEST(RestoredRecordOpenerTest, ARestoreThroughTheOpeningsEndsAsOneThatOpensEveryRecordItself) {
    // Used only for its account keys. Each restore builds another harness, so the records open
    // there only because all harnesses have the same account keys.
    SyncEngineHarness keysOf;
    const AccountKeys keys = keysOf.accountKeys();
    std::vector<Session> saved;
    for (const auto& c : openerCases(keys))
        saved.push_back(c.record);
    saved.push_back(openerRecord(keys, "purged"));
    saved.push_back(openerRecord(keys, "on-a-known-computer", "m-known"));
    saved.push_back(openerRecord(keys, "on-an-unknown-computer", "m-unknown"));
    Session laterCopy = openerRecord(keys, "wrapped");
    // The openings hold the first copy's key text, so the engine must notice the mismatch and open
    // this copy itself. Using the opening by id alone would leave the session with the wrong data
    // key.
    laterCopy.dataEncryptionKey = Base64Coding::encode(keys.wrap(listFixtureDataKey("elsewhere")));
    saved.push_back(laterCopy);

    const RestoredState opened = restoredThrough(true, saved);
    const RestoredState alone = restoredThrough(false, saved);
    EXPECT_EQ(opened.records, alone.records);
    EXPECT_EQ(opened.metadata, alone.metadata);
    EXPECT_EQ(opened.agentStates, alone.agentStates);
    EXPECT_EQ(opened.unreadable, alone.unreadable);
    EXPECT_EQ(opened.keyBlobs, alone.keyBlobs);
    EXPECT_EQ(opened.keys, alone.keys);
    EXPECT_EQ(opened.cryptoKeys, alone.cryptoKeys);
    EXPECT_EQ(opened.held, alone.held);
    EXPECT_EQ(opened.summaries, alone.summaries);
    // The cases reached the engine's paths they stand for.
    EXPECT_EQ(opened.cursor, 77);
    // The comparisons above leave this field out: the run without openings has dropped them by
    // hand, so only this run shows that the restore releases them.
    EXPECT_FALSE(opened.openingsLeft) << "the restore lets the openings go";
    EXPECT_TRUE(opened.unreadable.contains("other-account"));
    EXPECT_TRUE(opened.unreadable.contains("destroyed"));
    EXPECT_FALSE(opened.records.contains("purged"));
    EXPECT_TRUE(opened.held.contains("on-an-unknown-computer"));
    EXPECT_TRUE(opened.metadata.contains("on-a-known-computer"));
    EXPECT_TRUE(opened.agentStates.contains("agent-state"));
    EXPECT_FALSE(opened.agentStates.contains("agent-state-malformed"));
    // The opener keeps the first copy of an id, while the engine ends with the last one in the
    // file.
    EXPECT_EQ(opened.cryptoKeys.at("wrapped"), listFixtureDataKey("elsewhere")) << "the later copy wins";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
