// File reads, writes and ranged reads as remote calls to the scripted computer behind the local
// relay, and the two views the local preview tunnel takes of the engine.

#include "kit/LocalPreview/LocalPreviewMachineSnapshot.hpp"
#include "kit/LocalPreview/LocalTunnelTransport.hpp"
#include "kit/tests/SyncEngineComputerCallsSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// Runs each scripted answer through both routes, by machine and by session, and expects the same
// result from the two.
TEST(SyncEngineFileCallsIntegrationTest, WholeFileReadsTakeStrictBase64AndTheComputersText) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    // `failure` is the text failureOf gives back: "none" for success, otherwise the kind of error
    // and, for "sync" and "realtime", its message. `content` is the decoded text, left empty for a
    // call that fails.
    struct Case {
        const char* name;
        Json answer;
        std::string failure;
        std::string content;
    };
    // An empty content is a valid empty file, while a missing or malformed one is a failure even
    // with success true. The computer's own text is used when it is there and not empty, the fixed
    // text otherwise. An answer without the success field fails as undecodable, although its
    // content alone would read as "hello".
    const std::vector<Case> cases = {
        {"a file", Json{{"success", true}, {"content", "aGVsbG8="}}, "none", "hello"},
        {"an empty file", Json{{"success", true}, {"content", ""}}, "none", ""},
        {"content broken by a line feed", Json{{"success", true}, {"content", "aGVs\nbG8="}},
         "sync: File is unavailable", ""},
        {"broken content with the computer's text",
         Json{{"success", true}, {"content", "aGVs\nbG8="}, {"error", "read truncated"}},
         "sync: read truncated", ""},
        {"success without content", Json{{"success", true}}, "sync: File is unavailable", ""},
        {"success without content but a text", Json{{"success", true}, {"error", "too large"}},
         "sync: too large", ""},
        {"a failure", Json{{"success", false}, {"content", "aGVsbG8="}, {"error", "ENOENT"}}, "sync: ENOENT",
         ""},
        {"a failure with an empty text", Json{{"success", false}, {"error", ""}}, "sync: File is unavailable",
         ""},
        {"no success", Json{{"content", "aGVsbG8="}}, "decoding", ""},
    };
    for (const auto& c : cases) {
        computer.answer(ComputerCallsRelay::machineId, "readFile", c.answer);
        computer.answer(ComputerCallsRelay::sessionId, "readFile", c.answer);
        // Declared inside the loop, so a failing row leaves both empty and cannot pass on the
        // bytes of the row before.
        platform::Bytes viaMachine;
        platform::Bytes viaSession;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            viaMachine = co_await engine->readFile(ComputerCallsRelay::machineId, "/w/a.txt");
        }),
                  c.failure)
            << c.name;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            viaSession = co_await engine->readSessionFile(ComputerCallsRelay::sessionId, "a.txt");
        }),
                  c.failure)
            << c.name;
        EXPECT_EQ(platform::textOf(viaMachine), c.content) << c.name;
        EXPECT_EQ(platform::textOf(viaSession), c.content) << c.name;
    }
    // The last call was the session read, and it sent the path just as the caller gave it.
    EXPECT_EQ(computer.lastParams(), (Json{{"path", "a.txt"}}));
    // Looks at the raw call because lastParams leaves the submission id out: the write test finds
    // the id here while its lastParams comparison does not list it.
    EXPECT_FALSE(computer.calls().back()["params"].contains("_submissionId"));
}

// Both write routes must turn the same answer into the same outcome. A conflict is a result the
// caller receives, not an error.
TEST(SyncEngineFileCallsIntegrationTest, WritesSendTheExpectedHashOrNullAndReadConflictsOnlyFromTheStart) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    const std::string text = "new text\n";
    const platform::Bytes data(text.begin(), text.end());
    // `outcome` stays empty for rows in which the call fails, since no value comes back then.
    struct Case {
        const char* name;
        Json answer;
        std::string failure;
        std::optional<FileWriteOutcome> outcome;
    };
    // A conflict is recognised by how the error text begins, so "File hash mismatch: expected h1,
    // found h3" is one, while "Write failed: File hash mismatch" is an ordinary failure that keeps
    // its text. Success without a hash fails too, because the caller would have no hash to expect
    // at the next write.
    const std::vector<Case> cases = {
        {"written", Json{{"success", true}, {"hash", "h2"}}, "none",
         FileWriteOutcome{FileWriteOutcome::Written{"h2"}}},
        {"success without hash", Json{{"success", true}}, "sync: File could not be saved", std::nullopt},
        {"hash mismatch", Json{{"success", false}, {"error", "File hash mismatch: expected h1, found h3"}},
         "none", FileWriteOutcome{FileWriteOutcome::Conflict{}}},
        {"already exists", Json{{"success", false}, {"error", "File already exists"}}, "none",
         FileWriteOutcome{FileWriteOutcome::Conflict{}}},
        {"vanished", Json{{"success", false}, {"error", "File does not exist but hash was given"}}, "none",
         FileWriteOutcome{FileWriteOutcome::Conflict{}}},
        {"a conflict text later in the message",
         Json{{"success", false}, {"error", "Write failed: File hash mismatch"}},
         "sync: Write failed: File hash mismatch", std::nullopt},
        {"a failure without text", Json{{"success", false}}, "sync: File could not be saved", std::nullopt},
        {"no success", Json{{"hash", "h2"}}, "decoding", std::nullopt},
    };
    for (const auto& c : cases) {
        computer.answer(ComputerCallsRelay::machineId, "writeFile", c.answer);
        computer.answer(ComputerCallsRelay::sessionId, "writeFile", c.answer);
        // Fresh for each row, so an outcome left from an earlier row cannot hide a failed call.
        std::optional<FileWriteOutcome> viaMachine;
        std::optional<FileWriteOutcome> viaSession;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            viaMachine =
                co_await engine->writeFile(ComputerCallsRelay::machineId, "/w/a.txt", data, std::nullopt);
        }),
                  c.failure)
            << c.name;
        // Without an expected hash the field is sent as an explicit null and not left out. The
        // content is the Base64 of "new text" with its line feed.
        EXPECT_EQ(computer.lastParams(),
                  (Json{{"path", "/w/a.txt"}, {"content", "bmV3IHRleHQK"}, {"expectedHash", nullptr}}))
            << c.name;
        EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
            viaSession =
                co_await engine->writeSessionFile(ComputerCallsRelay::sessionId, "a.txt", data, "h1");
        }),
                  c.failure)
            << c.name;
        // The session route gets a hash and must pass it on unchanged; the machine route above
        // covers the null.
        EXPECT_EQ(computer.lastParams()["expectedHash"], "h1") << c.name;
        EXPECT_EQ(viaMachine, c.outcome) << c.name;
        EXPECT_EQ(viaSession, c.outcome) << c.name;
    }
    // Writes are not read-only calls: each carries a submission id the transport may resend under.
    EXPECT_TRUE(computer.calls().back()["params"].contains("_submissionId"));
    // An unknown machine fails with the engine's own "sync" error and not with a transport error.
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->writeFile("machine-x", "/w/a.txt", data, std::nullopt);
    }),
              "sync: Machine is unavailable");
}

// Unlike whole-file reads, these hand the computer's answer back as bytes and judge nothing in it,
// so interpreting it is left to the caller.
TEST(SyncEngineFileCallsIntegrationTest, RangedReadsPassTheCallersTextAndTheAnswerUnread) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    const std::string params = R"({"length":4,"offset":8,"path":"/w/big.bin"})";
    // Both answers would make a whole-file read fail: one reports an error, the other is not even
    // an object.
    computer.answer(ComputerCallsRelay::machineId, "readFile", Json{{"success", false}, {"error", "EOF"}});
    computer.answer(ComputerCallsRelay::sessionId, "readFile", "not an object");
    platform::Bytes viaMachine;
    platform::Bytes viaSession;
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        viaMachine = co_await engine->readFileRangeRaw(ComputerCallsRelay::machineId, params);
    }),
              "none");
    // Compared as parsed JSON, so neither key order nor spacing matters.
    EXPECT_EQ(computer.lastParams(), Json::parse(params));
    // The refusal comes back as data, with success false and its error text intact, and the call
    // itself counts as successful.
    EXPECT_EQ(Json::parse(platform::textOf(viaMachine)), (Json{{"success", false}, {"error", "EOF"}}));
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        viaSession = co_await engine->readSessionFileRangeRaw(ComputerCallsRelay::sessionId, params,
                                                              std::chrono::seconds(3));
    }),
              "none");
    // The quotes belong to the expected bytes: the reply is the JSON text of a string, not the
    // bare string.
    EXPECT_EQ(platform::textOf(viaSession), R"("not an object")");

    // Only the route and the transport fail a ranged read: no key, a refused call, no answer in time.
    computer.script(ComputerCallsRelay::machineId, "readFile", Json::array({Json{{"fail", "busy reading"}}}));
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->readFileRangeRaw(ComputerCallsRelay::machineId, params);
    }),
              "realtime: busy reading");
    // The caller gives no limit here, and an answer after 2,500 ms is already too late. The error
    // has no text of its own, unlike the refused call above.
    computer.script(ComputerCallsRelay::machineId, "readFile",
                    Json::array({Json{{"delayMs", 2500}, {"answer", Json{{"success", true}}}}}));
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->readFileRangeRaw(ComputerCallsRelay::machineId, params);
    }),
              "realtime: ");
    // The session route takes the caller's limit, here 400 ms, and ends in the same error when
    // nothing comes back.
    computer.script(ComputerCallsRelay::sessionId, "readFile", Json::array({Json{{"noAnswer", true}}}));
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->readSessionFileRangeRaw(ComputerCallsRelay::sessionId, params,
                                                 std::chrono::milliseconds(400));
    }),
              "realtime: ");
    // A session the engine does not know fails with the engine's "sync" error, not a transport
    // one.
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->readSessionFileRangeRaw("session-x", params);
    }),
              "sync: Session is unavailable");
}

// The transport is tied to a machine's key and the snapshots to its shares, so the two are checked
// separately: the known machine gets a transport while the snapshot list is still empty.
TEST(SyncEngineFileCallsIntegrationTest,
     TheTunnelTransportAndThePreviewSnapshotsFollowTheEnginesKeysAndShares) {
    ComputerCallsRelay computer;
    std::shared_ptr<LocalTunnelTransport> none;
    std::shared_ptr<LocalTunnelTransport> tunnel;
    std::vector<LocalPreviewMachineSnapshot> before;
    std::vector<LocalPreviewMachineSnapshot> after;
    // Everything happens in one engine call, so each value is taken at a known point: before the
    // shares are set, after them, and before the keys are cleared.
    computer.harness.onEngine([&](SyncCoordinator& engine) {
        none = engine.localTunnelTransport("machine-x");
        tunnel = engine.localTunnelTransport(ComputerCallsRelay::machineId);
        before = engine.localPreviewSnapshots();
        // The epoch and revision let the check below tell that this very state is passed on.
        LocalShareSnapshot shares;
        shares.epoch = "e1";
        shares.revision = 3;
        SyncCoordinatorTestPeer::machineLocalPreviews(engine).insert_or_assign(ComputerCallsRelay::machineId,
                                                                               shares);
        after = engine.localPreviewSnapshots();
        // A key dropped later does not reach the transport already handed out.
        SyncCoordinatorTestPeer::machineCryptos(engine).clear();
    });
    EXPECT_EQ(none, nullptr);
    // Asserted because the call below goes through this pointer.
    ASSERT_NE(tunnel, nullptr);
    EXPECT_TRUE(before.empty());
    // Asserted because the next two checks index the first element.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].machineID, ComputerCallsRelay::machineId);
    EXPECT_EQ(after[0].state.revision, 3);
    computer.answer(ComputerCallsRelay::machineId, "local-share-list", Json{{"shares", Json::array()}});
    platform::Bytes reply;
    // Runs after the engine's keys were cleared, so a successful call shows that the transport
    // does not look the key up in the engine again.
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        reply = co_await tunnel->call("local-share-list", "{}");
    }),
              "none");
    EXPECT_EQ(Json::parse(platform::textOf(reply)), (Json{{"shares", Json::array()}}));
    // The method name reaches the computer exactly as it was given to the transport.
    EXPECT_EQ(computer.calls().back()["method"], "local-share-list");
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
