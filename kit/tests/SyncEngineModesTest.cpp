// Writes of a session's sealed metadata by compare-and-set: what each send carries, how a mismatch is
// rebuilt on the relay's document and when it ends, the documents never written over, and which
// accepted answers the engine adopts.

#include "kit/tests/SyncEngineActionsTestSupport.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using Write = ActionsRealtime::MetadataWrite;

// An engine holding one session, "s1", whose writes end in a scripted relay. The record member
// keeps the state as installed, while stored() reads what the engine holds now, so comparing them
// shows whether a write was adopted.
struct ModesFixture : ActionsEngine {
    // An empty metadata optional gives a session without any metadata, which is not the same as
    // one with an empty object. The default version 4 is the one a first write must expect.
    explicit ModesFixture(const std::optional<Json>& metadata, std::int64_t version = 4) {
        record = session("s1", metadata, 7, version);
        install(record);
    }
    /// The document a write sent, opened with the session's key.
    Json sent(std::size_t index) const {
        // Opens the text with the key of the installed record, so it stays readable even when a
        // test replaces the engine's key in between.
        return cryptoOf(record).decryptJSON(rpc->writes.at(index).encryptedMetadata);
    }
    // Seals a document as another writer of the session would, so the engine can open what a
    // scripted mismatch hands it.
    std::string seal(const Json& document) const {
        return cryptoOf(record).encryptMetadataDictionary(document);
    }
    // The record is copied while running on the engine, so the test can look at it afterwards
    // without touching the engine's maps.
    Session stored() {
        Session copy;
        harness.onEngine([&](SyncCoordinator& engine) {
            copy = SyncCoordinatorTestPeer::sessionRecords(engine).at("s1");
        });
        return copy;
    }
    Session record;
};

// Keys that a write does not name must come out unchanged. On acceptance the engine takes over the
// version, the sealed text and the decoded metadata together.
TEST(SyncEngineModesTest, AWriteSetsItsKeysOnTheWholeDocumentAndAdoptsTheAcceptedAnswer) {
    const Json stored = {{"path", "/srv"}, {"permissionMode", "default"}, {"futureKey", {{"kept", 1}}}};
    struct Row {
        const char* what;
        std::optional<Json> metadata;
        std::function<platform::Async<void>(SyncCoordinator&)> write;
        Json expected;
    } rows[] = {
        {"a rename of a session without metadata",
         std::nullopt,
         [](SyncCoordinator& engine) { return engine.renameSession("s1", " Spaces kept "); },
         {{"name", " Spaces kept "}, {"nameCustom", true}}},
        {"an empty rename",
         stored,
         [](SyncCoordinator& engine) { return engine.renameSession("s1", ""); },
         {{"path", "/srv"},
          {"permissionMode", "default"},
          {"futureKey", {{"kept", 1}}},
          {"name", ""},
          {"nameCustom", true}}},
        {"modes over unknown keys",
         stored,
         [](SyncCoordinator& engine) {
             // The model is left empty, so the document gets permissionMode and effortLevel but no
             // modelMode key. An empty mode means leave alone, not clear.
             return engine.setComposerModes("s1", SessionAgentModes{"plan", std::nullopt, "high"});
         },
         {{"path", "/srv"},
          {"permissionMode", "plan"},
          {"effortLevel", "high"},
          {"futureKey", {{"kept", 1}}}}},
        {"no modes at all: the document unchanged", stored,
         [](SyncCoordinator& engine) { return engine.setComposerModes("s1", SessionAgentModes{}); }, stored},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ModesFixture fixture(row.metadata);
        fixture.rpc->metadataAnswer = [](const Write& write) {
            return RealtimeMetadataUpdate::success(write.expectedVersion + 1, write.encryptedMetadata);
        };
        fixture.runOK(row.write);
        // One write is expected even when no mode is given: the first attempt is always sent, and
        // whether anything differs is only asked after a mismatch.
        ASSERT_EQ(fixture.rpc->writes.size(), 1u);
        EXPECT_EQ(fixture.rpc->writes[0].sessionId, "s1");
        EXPECT_EQ(fixture.rpc->writes[0].expectedVersion, 4);
        EXPECT_EQ(fixture.sent(0), row.expected);
        const auto now = fixture.stored();
        EXPECT_EQ(now.metadataVersion, 5);
        // The stored text is the one from the answer at version 5, so the next write starts from a
        // document the relay really has.
        EXPECT_EQ(now.metadata, fixture.rpc->writes[0].encryptedMetadata);
        fixture.harness.onEngine([&](SyncCoordinator& engine) {
            // The decoded copy is kept apart from the sealed one, so it is compared with a fresh
            // decryption to show that both moved on together.
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionMetadata(engine).at("s1"),
                      *fixture.cryptoOf(fixture.record).decryptMetadata(now.metadata));
        });
        fixture.harness.advance(std::chrono::seconds(2));
    }
}

TEST(SyncEngineModesTest, AModesMismatchResendsOnlyWhatStillDiffersAndEndsWhenNothingDoes) {
    ModesFixture fixture(Json{{"permissionMode", "default"}});
    // The relay already has the wanted permission mode but another model, plus a key from the
    // computer. That leaves modelMode as the one thing to change on the retry.
    const Json relayDocument = {{"permissionMode", "plan"}, {"modelMode", "sonnet"}, {"byComputer", true}};
    fixture.rpc->metadataAnswer = [&](const Write& write) {
        // The write is recorded before the answer is asked for, so a size of 1 means that this is
        // the first attempt.
        if (fixture.rpc->writes.size() == 1)
            return RealtimeMetadataUpdate::versionMismatch(9, fixture.seal(relayDocument));
        return RealtimeMetadataUpdate::success(write.expectedVersion + 1, write.encryptedMetadata);
    };
    fixture.runOK([](SyncCoordinator& engine) {
        return engine.setComposerModes("s1", SessionAgentModes{"plan", "opus", std::nullopt});
    });
    ASSERT_EQ(fixture.rpc->writes.size(), 2u);
    EXPECT_EQ(fixture.rpc->writes[1].expectedVersion, 9);
    // The retry starts from the relay's document: byComputer is kept, plan stays and sonnet
    // becomes opus. It expects version 9, and acceptance makes it 10.
    EXPECT_EQ(fixture.sent(1),
              (Json{{"permissionMode", "plan"}, {"modelMode", "opus"}, {"byComputer", true}}));
    EXPECT_EQ(fixture.stored().metadataVersion, 10);
    fixture.harness.advance(std::chrono::seconds(2));

    // The relay already holds every requested mode: the call ends without a change of its own.
    ModesFixture settled(Json{{"permissionMode", "default"}});
    // This relay refuses whatever comes, so a needless resend would show up as a second write.
    settled.rpc->metadataAnswer = [&](const Write&) {
        return RealtimeMetadataUpdate::versionMismatch(9, settled.seal(relayDocument));
    };
    settled.runOK([](SyncCoordinator& engine) {
        return engine.setComposerModes("s1", SessionAgentModes{"plan", "sonnet", std::nullopt});
    });
    EXPECT_EQ(settled.rpc->writes.size(), 1u);
    // The record stays at version 4: ending early does not adopt the document from the mismatch
    // answer.
    EXPECT_EQ(settled.stored().metadataVersion, 4);
}

// A write gets three attempts in all. When the third is refused as well, the caller gets an error
// and the stored record stays as it was.
TEST(SyncEngineModesTest, ThreeMismatchesEndAsUnavailable) {
    struct Row {
        const char* what;
        std::function<platform::Async<void>(SyncCoordinator&)> write;
    } rows[] = {
        {"rename", [](SyncCoordinator& engine) { return engine.renameSession("s1", "mine"); }},
        {"modes",
         [](SyncCoordinator& engine) {
             return engine.setComposerModes("s1", SessionAgentModes{"plan", std::nullopt, std::nullopt});
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ModesFixture fixture(Json::object());
        fixture.rpc->metadataAnswer = [&](const Write&) {
            // The count already includes the current write, so the answers carry versions 11, 12
            // and 13. The third write must therefore expect 12, the version from the second
            // answer.
            const auto version = static_cast<std::int64_t>(10 + fixture.rpc->writes.size());
            // The relay's document has neither the wanted name nor the wanted mode, so after each
            // mismatch something still differs and the modes write cannot end early.
            return RealtimeMetadataUpdate::versionMismatch(version, fixture.seal(Json{{"name", "theirs"}}));
        };
        EXPECT_TRUE(isSyncError(fixture.attempt(row.write), SyncError::Code::sessionUnavailable));
        ASSERT_EQ(fixture.rpc->writes.size(), 3u);
        EXPECT_EQ(fixture.rpc->writes[2].expectedVersion, 12);
        EXPECT_EQ(fixture.stored().metadataVersion, 4);
    }
}

TEST(SyncEngineModesTest, DocumentsThatDoNotOpenAsObjectsAreNeverWrittenOver) {
    // The guard's log remembers records for the whole process: this record id is used nowhere else.
    ActionsEngine fixture;
    // The text decrypts well but holds an array, and keys cannot be set on an array. Writing a new
    // object in its place would destroy data the engine does not understand.
    fixture.install(fixture.session("modes-array-doc", Json::array({"not", "an", "object"})));
    zentrova::testing::TempDir dir("modes-guard-log");
    platform::Log::addFileSink(dir.path() / "log.txt", platform::LogLevel::error);
    // Two rounds of two operations make four refusals for the same record, while the log must
    // mention it once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
            return engine.setComposerModes("modes-array-doc", SessionAgentModes{"plan", {}, {}});
        }),
                                SyncError::Code::metadataUndecryptable));
        EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
            return engine.renameSession("modes-array-doc", "x");
        }),
                                SyncError::Code::metadataUndecryptable));
    }
    // File sinks belong to the whole process, so they are removed before the log is read and
    // before other tests can write to it.
    platform::Log::removeAllFileSinks();
    // The refusal comes before anything is sent, so the relay's document is not at risk.
    EXPECT_TRUE(fixture.rpc->writes.empty());
    const auto log = platform::Files::read(dir.path() / "log.txt").value_or("");
    std::size_t lines = 0;
    for (auto at = log.find("modes-array-doc"); at != std::string::npos;
         at = log.find("modes-array-doc", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;

    // A mismatch whose document does not open ends the write as well.
    ModesFixture mismatched(Json::object());
    // The answer carries text that does not open under the session's key. There is no document to
    // rebuild on, so the write must stop here and not fall back to the engine's own older copy.
    mismatched.rpc->metadataAnswer = [](const Write&) {
        return RealtimeMetadataUpdate::versionMismatch(8, "AAAA");
    };
    EXPECT_TRUE(isSyncError(
        mismatched.attempt([](SyncCoordinator& engine) { return engine.renameSession("s1", "x"); }),
        SyncError::Code::metadataUndecryptable));
    EXPECT_EQ(mismatched.rpc->writes.size(), 1u);
}

// Neither case is tried again: an unknown session is refused without a send, and an error answer
// ends the write after one attempt, unlike a mismatch.
TEST(SyncEngineModesTest, RefusalsAndErrorsOfTheRelay) {
    ActionsEngine unknown;
    EXPECT_TRUE(isSyncError(
        unknown.attempt([](SyncCoordinator& engine) { return engine.renameSession("nobody", "x"); }),
        SyncError::Code::sessionUnavailable));
    EXPECT_TRUE(unknown.rpc->writes.empty());

    ModesFixture fixture(Json::object());
    fixture.rpc->metadataAnswer = [](const Write&) { return RealtimeMetadataUpdate::error(); };
    EXPECT_TRUE(
        isSyncError(fixture.attempt([](SyncCoordinator& engine) { return engine.renameSession("s1", "x"); }),
                    SyncError::Code::sessionUnavailable));
    EXPECT_EQ(fixture.rpc->writes.size(), 1u);
}

// The engine can change while a write is under way. An accepted answer is adopted only if it is
// still newer than the record and the session's key is the one the write was sealed with.
TEST(SyncEngineModesTest, AnAcceptedAnswerOlderThanTheRecordOrUnderAReplacedKeyChangesNothing) {
    struct Row {
        const char* what;
        std::function<void(SyncCoordinator&)> meanwhile;
        std::int64_t versionAfter;
    } rows[] = {
        {"a newer record arrived",
         [](SyncCoordinator& engine) {
             // The answer will carry version 5, which is older than 20, so adopting it would take
             // the record backwards.
             SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadataVersion = 20;
         },
         20},
        {"the key was replaced",
         [](SyncCoordinator& engine) {
             // The entry for "s1" already exists, and a plain insert would leave the old key in
             // place.
             SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign(
                 "s1", SessionCrypto(std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, 99))));
         },
         4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ModesFixture fixture(Json{{"name", "old"}});
        // Runs after the write has been built and before its answer is handled, which is the gap
        // the test is about.
        fixture.rpc->onWrite = [&] { row.meanwhile(*fixture.harness.engine); };
        fixture.rpc->metadataAnswer = [](const Write& write) {
            return RealtimeMetadataUpdate::success(write.expectedVersion + 1, write.encryptedMetadata);
        };
        // The rename still ends without an error, because the relay did accept it; only the local
        // adoption is skipped.
        fixture.runOK([](SyncCoordinator& engine) { return engine.renameSession("s1", "new"); });
        EXPECT_EQ(fixture.stored().metadataVersion, row.versionAfter);
        EXPECT_EQ(fixture.stored().metadata, fixture.record.metadata);
        // The decoded name must stay "old" too, or the shown name would no longer match the sealed
        // text in the record.
        fixture.harness.onEngine([](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionMetadata(engine).at("s1").name, "old");
        });
    }
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
