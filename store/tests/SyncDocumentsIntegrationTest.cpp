/*
 * Runs the document exchanges end to end against the fixture's relay, with the phone's side played
 * by its own sealing and opening helpers. An exchange reads the relay's copy, merges the local
 * document into it and, if the result differs, writes it back with the version it read. The tests
 * then compare the merged result, the stored value and the recorded writes. The first half covers
 * single documents, the second the batch that carries the conversation state together with one
 * purge document per computer. In both, a version conflict leads to a fresh read and merge within
 * a limit of attempts, and a document that cannot be understood ends the exchange with the relay's
 * copy unchanged.
 */
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/ConvStateDocSync.hpp"
#include "store/Sync/ConversationDocumentsSync.hpp"
#include "store/Sync/MachinePurgeError.hpp"
#include "store/Visibility/VisibilityOverrideCodec.hpp"
#include "store/Visibility/VisibilityOverrideSync.hpp"
#include "store/tests/SyncRelayFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::kit::UsagePublishError;
using zentrova::kit::UsageSnapshotCodecError;
using zentrova::platform::Bytes;
using Kind = ConvStateDoc::FlagKind;

namespace {

const std::string stateKey(ConvStateDoc::kvKey);

// Builds a document with a single pinned entry. The time decides which side wins in a merge, and
// the device is recorded as the origin of the flags.
ConvStateDoc pinned(const std::string& id, std::int64_t at, const std::string& device) {
    ConvStateDoc doc;
    doc.setFlag(Kind::pinned, true, id, at, device);
    return doc;
}

class SyncDocumentsIntegrationTest : public fixtures::SyncRelayFixture {
protected:
    // Makes a new sync object for each call, so the relay's copy is the only thing carried from
    // one exchange to the next.
    ConvStateDoc sync(const ConvStateDoc& local, int attempts = 3) {
        ConvStateDocSync s(client(), keys, attempts);
        return run<ConvStateDoc>([&] { return s.sync(local); });
    }
    // Returns the exception instead of checking it; pass it to thrown to test its type. The
    // coroutine's object and document are captured by value, so it does not lean on this
    // function's locals.
    std::exception_ptr syncFailure(const ConvStateDoc& local, int attempts = 3) {
        auto s = std::make_shared<ConvStateDocSync>(client(), keys, attempts);
        return failure([s, local]() -> zentrova::platform::Async<void> { co_await s->sync(local); });
    }
    // Needs a stored value, as the lookup is dereferenced unchecked, and opens it with the content
    // key pair only. A value sealed for the upstream pair has to be decoded separately.
    ConvStateDoc relayState() {
        return ConvStateDocCodec::decode(stored(stateKey)->value, keys.contentKeyPair().secretKey);
    }
    std::string sealed(const ConvStateDoc& doc) {
        return ConvStateDocCodec::encode(doc, keys.contentPublicKey());
    }
};

// Works on its own copy and clears the device named in the flags, so that two documents differing
// in nothing else compare equal.
ConvStateDoc withoutFlagDevices(ConvStateDoc doc) {
    for (auto& [id, entry] : doc.entries)
        entry.flags.originDeviceID.reset();
    return doc;
}

// Rethrows the stored exception to recover its type and returns it if it is an E. Another standard
// exception is reported as a failure first; that case and a missing exception both end in the
// final throw, so a caller never goes on without an E.
template <typename E>
E thrown(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another error: " << e.what();
    }
    throw std::runtime_error("no error of the expected type");
}

} // namespace

TEST_F(SyncDocumentsIntegrationTest, SingleDocumentWritesOnlyWhatChanged) {
    const auto local = pinned("c1", 10, "mac");
    EXPECT_EQ(sync(local), local);
    ASSERT_EQ(writes().size(), 1u);
    // Version -1 goes with the first write of a key that the relay does not hold yet.
    EXPECT_EQ(writes()[0][0]["version"], -1);
    EXPECT_EQ(relayState(), local);
    // The phone opens what we wrote.
    EXPECT_EQ(ConvStateDocCodec::parse(phoneOpen(keys.contentKeyPair().secretKey, stored(stateKey)->value)),
              local);

    EXPECT_EQ(sync(ConvStateDoc{}), local); // the merge equals the relay copy: nothing written
    EXPECT_EQ(sync(local), local);
    EXPECT_EQ(writes().size(), 1u);
}

TEST_F(SyncDocumentsIntegrationTest, AValueOnlyTheUpstreamPairOpensIsSealedForItAgain) {
    const auto phoneDoc = pinned("phone", 5, "phone");
    // The phone's document is sealed for the upstream pair, not for the content pair that the
    // other tests use.
    store(stateKey,
          phoneSeal(keys.upstreamContentKeyPair().publicKey, ConvStateDocCodec::encodeJSON(phoneDoc)));
    const auto merged = sync(pinned("mac", 6, "mac"));
    EXPECT_EQ(merged.entries.size(), 2u);
    const auto value = stored(stateKey)->value;
    // The merged document is sealed for the upstream pair again, so a phone holding that key can
    // still open it. Sealing it for the content pair would lock that phone out.
    EXPECT_EQ(ConvStateDocCodec::decode(value, keys.upstreamContentKeyPair().secretKey), merged);
    EXPECT_EQ(ConvStateDocCodec::parse(phoneOpen(keys.upstreamContentKeyPair().secretKey, value)), merged);
    ConvStateDocSync s(client(), keys, 1);
    EXPECT_EQ(s.decode(value), merged);
    // Text that is not valid Base64 gives an empty result here instead of an exception.
    EXPECT_FALSE(s.decode("%%%"));
}

TEST_F(SyncDocumentsIntegrationTest, AnotherFormatIsNeverOverwritten) {
    // The JSON inside is an ordinary version 1 document; only the outer format number, 2, is
    // unknown. The exchange has to stop on that number and leave the stored text exactly as it
    // was.
    const std::string foreign = phoneSeal(keys.contentPublicKey(), R"({"v":1,"entries":{}})", 2);
    store(stateKey, foreign);
    const auto error = thrown<UsageSnapshotCodecError>(syncFailure(pinned("c", 1, "mac")));
    EXPECT_EQ(error, UsageSnapshotCodecError::unsupportedFormat(2));
    EXPECT_EQ(stored(stateKey)->value, foreign);
}

TEST_F(SyncDocumentsIntegrationTest, ANumberNoTimeCanHoldStopsTheExchangeUnwritten) {
    // Read as "not purged", the relay's purge would be lost in the merge; read as version 1, a
    // document of another schema would be overwritten.
    for (const char* json :
         {R"({"v":1,"entries":{"c":{"purged_ms":1e19,"trashed_ms":5}}})", R"({"v":1e30,"entries":{}})"}) {
        // A signed 64-bit integer ends at about 9.2e18, so neither 1e19 nor 1e30 fits. The
        // exchange ends with a JSON error, and the stored text must stay as it was.
        const std::string value = phoneSeal(keys.contentPublicKey(), json);
        store(stateKey, value);
        thrown<zentrova::platform::JsonError>(syncFailure(pinned("c", 1, "mac")));
        EXPECT_EQ(stored(stateKey)->value, value) << json;
    }
}

TEST_F(SyncDocumentsIntegrationTest, ConflictsFetchMergeAndWriteAgain) {
    for (const std::string encoding : {"409", "success-false"}) {
        relay.reset();
        conflictEncoding(encoding);
        // One attempt (also 0 or less): the first conflict ends the exchange.
        for (int attempts : {1, 0, -3}) {
            // The rival's value lands between our read and our write, so the single attempt always
            // meets a conflict.
            rival(stateKey, {sealed(pinned("rival", 1, "other"))});
            thrown<UsagePublishError>(syncFailure(pinned("c", 2, "mac"), attempts));
        }
        // Three attempts: two devices write between our reads and writes; the third write merges the
        // last copy it read.
        relay.reset();
        conflictEncoding(encoding);
        // The first write, with version -1, loses to b, which becomes version 1. The second, based
        // on version 1, loses to c, which becomes version 2. The third is based on version 2 and
        // succeeds.
        rival(stateKey, {sealed(pinned("b", 1, "other")), sealed(pinned("c", 1, "other"))});
        const auto merged = sync(pinned("a", 2, "mac"));
        // The result holds a and c but not b: the rival's c replaced b on the relay as a whole,
        // and a retry merges the original local document with the newest copy, not with the merge
        // that failed.
        EXPECT_EQ(merged, pinned("a", 2, "mac").merged(pinned("c", 1, "other"))) << encoding;
        EXPECT_EQ(relayState(), merged);
        std::vector<std::int64_t> versions;
        for (const auto& w : writes())
            versions.push_back(w[0]["version"]);
        EXPECT_EQ(versions, (std::vector<std::int64_t>{-1, 1, 2})) << encoding;
    }
}

TEST_F(SyncDocumentsIntegrationTest, TwoDevicesWithCrossingChangesConverge) {
    // The changes cross on purpose. For c, the Mac pins at 10 while the phone unpins at 12 and
    // hides at 15; for t, the Mac trashes at 20 and the phone restores at 30. The later change
    // wins, so both must end with c hidden and unpinned and t restored.
    ConvStateDoc mac = pinned("c", 10, "mac");
    mac.setTrashed("t", 20, "mac", ConvStateDoc::trashRetentionMs);
    ConvStateDoc phone;
    phone.setFlag(Kind::hidden, true, "c", 15, "phone");
    phone.setFlag(Kind::pinned, false, "c", 12, "phone");
    phone.setRestored("t", 30, "phone");

    // The Mac publishes first and the phone merges on top of that. The Mac's first result does not
    // contain the phone's changes yet, so it needs the third exchange to catch up.
    const auto first = sync(mac);
    const auto second = sync(phone);
    const auto again = sync(first);
    // Both hold the same state; each copy names itself as the device of its flags.
    EXPECT_EQ(withoutFlagDevices(again), withoutFlagDevices(second));
    EXPECT_EQ(relayState(), again);
    EXPECT_EQ(again.entries.at("c").flags.originDeviceID, "mac");
    const auto& c = second.entries.at("c");
    EXPECT_FALSE(c.flags.pinned);
    EXPECT_TRUE(c.flags.hidden);
    EXPECT_FALSE(second.entries.at("t").isTrashed());
}

TEST_F(SyncDocumentsIntegrationTest, VisibilityDocumentRoundTripsThroughThePhone) {
    // An attempt limit of 0 is raised to 1, so the exchange below still gets its one try.
    VisibilityOverrideSync s(client(), keys, 0);
    EXPECT_EQ(s.maxAttempts(), 1);
    // The phone wrote a row with a member we do not know, and one of its own at the top.
    store(std::string(VisibilityOverrideDocument::kvKey),
          phoneSeal(keys.contentPublicKey(),
                    R"({"v":1,"theme":"x","rows":[{"entity_type":"agent","entity_id":"kimi","mode":"hide",)"
                    R"("updated_ms":5,"origin_device_id":"phone","why":"noisy"}]})"));
    VisibilityOverrideDocument local({{"machine", "m", "show", 1, 7, std::nullopt, "mac", 1, 0}}, 1, {}, {});
    const auto merged = run<VisibilityOverrideDocument>([&] { return s.sync(local); });
    EXPECT_EQ(merged.rows.size(), 2u);
    const auto value = stored(std::string(VisibilityOverrideDocument::kvKey))->value;
    const auto json = zentrova::platform::json::parse(phoneOpen(keys.contentKeyPair().secretKey, value));
    // The unknown members "theme" and "why" survive the merge and the new write, each in its old
    // place; losing them would erase what the phone stored.
    EXPECT_EQ(json["theme"], "x");
    EXPECT_EQ(json["rows"][0]["why"], "noisy");
    EXPECT_EQ(json["rows"][1]["entity_id"], "m");
    EXPECT_EQ(s.decode(value), merged);
    EXPECT_FALSE(s.decode(""));
}

// ---- The batch exchange of the conversation state and the purge documents ----

namespace {

class ConversationDocumentsIntegrationTest : public fixtures::SyncRelayFixture {
protected:
    // Fills 32 bytes with the index plus one, so computers 0 to 99 have different keys; computer
    // 99, for example, gets bytes of 100. A document opened with another computer's key would not
    // pass unnoticed.
    static Bytes dataKey(int machine) { return Bytes(32, static_cast<std::uint8_t>(machine + 1)); }
    static std::string machineID(int i) { return "m" + std::to_string(i); }
    // Creates a purge document with one entry whose trash time is 100 plus the index, for example
    // 103 for computer 3, together with the key that seals it.
    static ConversationDocumentsSync::MachineDocument machine(int i, const std::string& session = "s") {
        MachinePurgeDoc doc(machineID(i));
        doc.entries[session] = {"codex", {}, 100 + i};
        return {doc, dataKey(i)};
    }
    ConversationDocumentsSync::Result sync(const ConvStateDoc& canonical,
                                           std::vector<ConversationDocumentsSync::MachineDocument> machines,
                                           bool importPrevious = false) {
        ConversationDocumentsSync s(client(), keys);
        return run<ConversationDocumentsSync::Result>(
            [&] { return s.sync(canonical, std::move(machines), importPrevious); });
    }
    std::exception_ptr syncFailure(const ConvStateDoc& canonical,
                                   std::vector<ConversationDocumentsSync::MachineDocument> machines) {
        auto s = std::make_shared<ConversationDocumentsSync>(client(), keys);
        return failure([s, canonical, machines]() -> zentrova::platform::Async<void> {
            co_await s->sync(canonical, machines, false);
        });
    }
    std::string sealed() {
        return ConvStateDocCodec::encode(pinned("rival", 1, "other"), keys.contentPublicKey());
    }
    // Opens the stored document with the computer's own key, the way the phone does. The document
    // must already be on the relay.
    MachinePurgeDoc relayPurge(int i) {
        return MachinePurgeDoc::decodeJSON(
            phoneOpenPurge(dataKey(i), stored(MachinePurgeDoc(machineID(i)).key())->value));
    }
};

} // namespace

TEST_F(ConversationDocumentsIntegrationTest, NothingToWriteAndAForcedImport) {
    const auto result = sync(ConvStateDoc{}, {});
    EXPECT_EQ(result.canonical, ConvStateDoc{});
    EXPECT_TRUE(result.machines.empty());
    EXPECT_TRUE(writes().empty());

    // The last argument forces a write: the empty state, which the call above left unwritten, is
    // now stored as a new key.
    sync(ConvStateDoc{}, {}, true);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0][0]["version"], -1);
    EXPECT_EQ(ConvStateDocCodec::decode(stored(stateKey)->value, keys.contentKeyPair().secretKey),
              ConvStateDoc{});
}

TEST_F(ConversationDocumentsIntegrationTest, ComputersGoInBatchesOf99) {
    // One computer more than fits. The state document and 99 purge documents fill the first write
    // with 100 entries, and m99 goes alone in the second.
    std::vector<ConversationDocumentsSync::MachineDocument> machines;
    for (int i = 0; i < 100; ++i)
        machines.push_back(machine(i));
    const auto canonical = pinned("c", 1, "mac");
    const auto result = sync(canonical, machines);
    EXPECT_EQ(result.canonical, canonical);
    EXPECT_EQ(result.machines.size(), 100u);
    const auto w = writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 100u);
    EXPECT_EQ(w[0][0]["key"], stateKey);
    ASSERT_EQ(w[1].size(), 1u); // the second batch finds the state written already
    EXPECT_EQ(w[1][0]["key"], "zentrova.purge.m99");
    EXPECT_EQ(relayPurge(99), result.machines.at("m99"));

    // Unchanged: nothing is written again.
    sync(canonical, machines);
    EXPECT_EQ(writes().size(), 2u);
}

TEST_F(ConversationDocumentsIntegrationTest, ConflictsRetryTheWholeBatchThreeTimes) {
    for (const std::string encoding : {"409", "success-false"}) {
        relay.reset();
        conflictEncoding(encoding);
        const std::string key = MachinePurgeDoc(machineID(1)).key();
        MachinePurgeDoc other(machineID(1));
        other.entries["s2"] = {"claude", {}, 7};
        // The same purge document is stored twice by the rival, so the first two attempts conflict
        // and the third, based on version 2, goes through. The state document sits at index 0 of
        // each write and the purge document at index 1.
        rival(key, {phoneSealPurge(dataKey(1), MachinePurgeDoc::encodeJSON(other)),
                    phoneSealPurge(dataKey(1), MachinePurgeDoc::encodeJSON(other))});
        const auto result = sync(pinned("c", 1, "mac"), {machine(1)});
        EXPECT_EQ(writes().size(), 3u) << encoding;
        EXPECT_EQ(writes()[2][1]["version"], 2); // re-read in the same attempt
        // The merge keeps our entry s next to the rival's s2.
        EXPECT_EQ(result.machines.at("m1").entries.size(), 2u);
        EXPECT_EQ(relayPurge(1), result.machines.at("m1"));

        relay.reset();
        conflictEncoding(encoding);
        // Three rival writes use up all three attempts, so the conflict reaches the caller as an
        // error instead of leading to a fourth write.
        rival(stateKey, {sealed(), sealed(), sealed()});
        thrown<UsagePublishError>(syncFailure(pinned("c", 1, "mac"), {machine(1)}));
        EXPECT_EQ(writes().size(), 3u);
    }
}

TEST_F(ConversationDocumentsIntegrationTest, UnreadablePurgeDocumentsStopTheBatch) {
    // Sealed with the right key and stored under m1, but the document inside names another
    // computer. It can be opened, and still has to be refused.
    MachinePurgeDoc foreign("elsewhere");
    store(MachinePurgeDoc(machineID(1)).key(),
          phoneSealPurge(dataKey(1), MachinePurgeDoc::encodeJSON(foreign)));
    thrown<MachinePurgeError>(syncFailure(pinned("c", 1, "mac"), {machine(1)}));
    store(MachinePurgeDoc(machineID(1)).key(), "not base64!");
    thrown<MachinePurgeError>(syncFailure(pinned("c", 1, "mac"), {machine(1)}));
    EXPECT_EQ(writes().size(), 2u); // only the fixture's own two stores
    // The state document was not at fault, yet it is not written either: one unreadable purge
    // document stops the whole batch.
    EXPECT_FALSE(stored(stateKey));
}

TEST_F(ConversationDocumentsIntegrationTest, ANumberNoTimeCanHoldStopsTheBatchUnwritten) {
    // An acknowledgement whose purge time reads as absent would keep the conversation from ever being
    // purged; the whole batch stops instead, and the relay keeps what it has.
    const std::string key = MachinePurgeDoc(machineID(1)).key();
    const std::string purge = phoneSealPurge(
        dataKey(1), R"({"v":1,"machineId":"m1","entries":{"s":{"agentFlavor":"codex","purgedAt":1e19}}})");
    store(key, purge);
    thrown<zentrova::platform::JsonError>(syncFailure(pinned("c", 1, "mac"), {machine(1)}));
    // Replaces the bad purge document with a good one, so that the second failure can come only
    // from the number in the state document.
    store(key, phoneSealPurge(dataKey(1), R"({"v":1,"machineId":"m1","entries":{}})"));
    store(stateKey, phoneSeal(keys.contentPublicKey(), R"({"v":1,"entries":{"c":{"purged_ms":1e19}}})"));
    thrown<zentrova::platform::JsonError>(syncFailure(pinned("c", 1, "mac"), {machine(1)}));
    EXPECT_EQ(writes().size(), 3u); // only the fixture's own three stores
}

TEST_F(ConversationDocumentsIntegrationTest, ThePhonesPurgeAcknowledgementIsMerged) {
    MachinePurgeDoc phone(machineID(3));
    // The phone's entry carries a purge time and a native status but no trash time, while ours for
    // the same session has only the trash time 103. The merged entry needs both.
    phone.entries["s"] = {"codex", {}, {}, {}, 900, "native kept"};
    std::string json = MachinePurgeDoc::encodeJSON(phone);
    // Puts an unknown member just before the closing brace, the last character of the JSON, so
    // that the text stays valid.
    json.insert(json.size() - 1, R"(,"future":[1])");
    store(phone.key(), phoneSealPurge(dataKey(3), json));
    const auto result = sync(ConvStateDoc{}, {machine(3)});
    const auto& entry = result.machines.at("m3").entries.at("s");
    EXPECT_EQ(entry.purgedAt, 900);
    EXPECT_EQ(entry.trashedAt, 103);
    const auto back = zentrova::platform::json::parse(phoneOpenPurge(dataKey(3), stored(phone.key())->value));
    // The unknown member and the phone's status are still there in the document that was written
    // back.
    EXPECT_EQ(back["future"][0], 1);
    EXPECT_EQ(back["entries"]["s"]["nativeStatus"], "native kept");
}
