// Files moved through the engine against the local relay's attachment routes: the size limits checked
// before any request, the key that must still be the session's once a session file is up, channel
// keys for sessions without their own, the names kept or made safe, and files exchanged with the test
// phone (testing/relay/phone-files.js, written apart from this code) in both directions.

#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/IncomingFileTransfer.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"
#include "kit/Files/TerminalFileTransferError.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "kit/tests/SyncEngineActionsTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Files.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Bytes;
using platform::Json;
using testsupport::patterned;

// SetUp gives session s1 this fill for its key, and runPhone repeats it 32 times as the phone's
// default data key. The two must agree, or neither side could open what the other sealed.
constexpr std::uint8_t fileFixtureKeyFill = 7;

// Quotes a path for the shell that std::system starts. Inside single quotes only the quote itself
// is special, so each one closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Spaces and dollar signs need nothing more.
std::string fileFixtureQuoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One relay serves the whole suite, while the engine is built anew for each test against a relay
// that was just reset. The engine goes in TearDown, so it is gone before TearDownTestSuite deletes
// the relay it talks to.
class SyncEngineFileTransferIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { relay_ = new zentrova::testing::LocalRelay(); }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    void SetUp() override {
        relay().reset();
        // Sent after the reset, and again for each test. Two tests reset the relay once more
        // half-way and do not repeat this call; from there on they expect refusals and no upload
        // request at all.
        relay().request("POST", "/__relay/chunks", R"({"enable":true})");
        engine = std::make_unique<ActionsEngine>(relayClient());
        record = engine->session("s1", Json{{"machineId", "m1"}}, fileFixtureKeyFill);
        engine->install(record);
    }
    void TearDown() override { engine.reset(); }

    static zentrova::testing::LocalRelay& relay() { return *relay_; }
    PeltoAPI relayClient() const {
        Credentials credentials;
        credentials.token = "tok";
        credentials.secret = std::string(32, '\x5a');
        credentials.serverURL = *platform::Url::parse(relay().baseURL());
        return PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    }
    // Counts requests in the relay's journal by the end of their path, whichever session they
    // name. A test that wants to prove that nothing was asked resets the relay first, so that
    // earlier uploads do not count.
    static std::size_t uploadRequests() {
        std::size_t n = 0;
        const auto journal = platform::json::parse(relay().journal());
        for (const auto& r : journal["requests"])
            if (r["path"].get<std::string>().ends_with("/attachments/request-upload"))
                ++n;
        return n;
    }

    // The coroutine given to runOK returns nothing, so the operation's value comes out through the
    // optional. If the operation failed the optional is still empty, and throwing ends the test
    // there instead of reading a missing value.
    template <typename T>
    T run(std::function<platform::Async<T>(SyncCoordinator&)> operation) {
        std::optional<T> result;
        engine->runOK([&](SyncCoordinator& coordinator) -> platform::Async<void> {
            result = co_await operation(coordinator);
        });
        if (!result)
            throw std::runtime_error("the operation failed");
        return std::move(*result);
    }
    std::exception_ptr attempt(std::function<platform::Async<void>(SyncCoordinator&)> operation) {
        return engine->attempt(std::move(operation));
    }

    /// The test phone's answer to one request about session s1.
    Json runPhone(Json request, const Bytes& dataKey = Bytes(32, fileFixtureKeyFill)) {
        // Callers give only what is particular to their action. The relay's address, the token,
        // the session and the key are filled in here and replace fields of the same name in the
        // request.
        request["relay"] = relay().baseURL();
        request["token"] = "tok";
        request["sessionId"] = "s1";
        request["dataKey"] = platform::Hex::encode(dataKey);
        // Each call gets a folder of its own, so the answer of an earlier call cannot be taken for
        // this one's.
        zentrova::testing::TempDir dir{"engine-files-phone"};
        const auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
        platform::Files::writeAtomically(dir.path() / "request.json", request.dump());
        const std::string command = "node " + fileFixtureQuoted(script) + " --files " +
                                    fileFixtureQuoted(dir.path() / "request.json") + " " +
                                    fileFixtureQuoted(dir.path() / "response.json");
        const int status = std::system(command.c_str());
        // std::system has waited for the script to end, so the response is complete if there is
        // one. A missing file is read as {}, which lets the status check below report the failed
        // run instead of a parse error.
        auto answer = Json::parse(platform::Files::read(dir.path() / "response.json").value_or("{}"));
        EXPECT_EQ(status, 0) << answer.dump();
        return answer;
    }

    std::unique_ptr<ActionsEngine> engine;
    Session record;

private:
    static zentrova::testing::LocalRelay* relay_;
};

zentrova::testing::LocalRelay* SyncEngineFileTransferIntegrationTest::relay_ = nullptr;

TEST_F(SyncEngineFileTransferIntegrationTest,
       SessionFilesUpToTheLimitAreUploadedAndOthersRefusedBeforeAnyRequest) {
    // 26,214,400 bytes is 25 times 1,048,576, the largest size accepted. It goes up as four
    // chunks, with one upload request and one ref for each.
    const auto largest = patterned(26'214'400);
    auto refs = run<std::vector<std::string>>(
        [&](SyncCoordinator& coordinator) { return coordinator.uploadSessionFile("s1", largest); });
    EXPECT_EQ(refs.size(), 4u);
    EXPECT_EQ(uploadRequests(), 4u);
    auto back = run<Bytes>([&](SyncCoordinator& coordinator) {
        // uploadSessionFile returns refs only, so the attachment is put together by hand here. The
        // size must be the true one; the name and the empty type play no part in the comparison.
        return coordinator.downloadTerminalFile("s1", TerminalInjectAttachment{"f", "", 26'214'400, refs});
    });
    EXPECT_EQ(back, largest);

    relay().reset();
    // The last row is too big and has no key either. It must end as sessionUnavailable, not
    // tooBig, which shows that the key is looked up before the size is checked.
    struct Case {
        const char* what;
        std::string sessionId;
        std::size_t size;
        std::optional<IncomingFileError::Code> refusal; ///< nothing: sessionUnavailable
    } cases[] = {
        {"one byte more", "s1", 26'214'401, IncomingFileError::Code::tooBig},
        {"an empty file", "s1", 0, IncomingFileError::Code::empty},
        {"no key, whatever the size", "unknown", 26'214'401, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto failure = attempt([&](SyncCoordinator& coordinator) -> platform::Async<void> {
            co_await coordinator.uploadSessionFile(k.sessionId, Bytes(k.size, 1));
        });
        if (k.refusal) {
            auto error = thrownAs<IncomingFileError>(failure);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, *k.refusal);
        } else {
            EXPECT_TRUE(isSyncError(failure, SyncError::Code::sessionUnavailable));
        }
    }
    // Counted once after the loop, so it covers all three refusals since the reset.
    EXPECT_EQ(uploadRequests(), 0u);
}

TEST_F(SyncEngineFileTransferIntegrationTest,
       ASessionFileEndsUnavailableWhenTheKeyChangesOrTheSessionGoesMeanwhile) {
    // Both rounds alter the engine's state during the upload: one swaps the session's key, the
    // other marks the session as gone. Either must end the call as sessionUnavailable, because
    // refs sealed under the old key would be of no use to the session.
    for (bool rotate : {true, false}) {
        SCOPED_TRACE(rotate ? "key rotated" : "session gone");
        // Kept outside the call, so that it can still be asked after the failure how many chunks
        // had gone up.
        auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
        auto coordinator = engine->harness.engine;
        // Progress is told on the engine's strand, between chunks.
        auto progress = [coordinator, rotate](std::int64_t, std::int64_t) {
            if (rotate)
                SyncCoordinatorTestPeer::sessionCryptos(*coordinator)
                    .insert_or_assign("s1", testsupport::cryptoOf(0x77));
            else
                SyncCoordinatorTestPeer::goneOnServerSessionIDs(*coordinator).insert("s1");
        };
        // 1000 bytes make a single chunk. It is uploaded in spite of the change, so the refusal
        // comes from the check made once the file is up, not from a failed request.
        auto failure = attempt([&](SyncCoordinator& c) -> platform::Async<void> {
            co_await c.uploadSessionFile("s1", patterned(1000), progress, checkpoint);
        });
        EXPECT_TRUE(isSyncError(failure, SyncError::Code::sessionUnavailable));
        EXPECT_EQ(checkpoint->refCount(), 1u) << "the chunk went up; its ref is not handed out";
        // Drops the swapped key and the gone mark, otherwise the second round would start with the
        // first one's state. The engine then has to get the key of s1 again from its session
        // record.
        engine->harness.onEngine([](SyncCoordinator& c) {
            SyncCoordinatorTestPeer::sessionCryptos(c).erase("s1");
            SyncCoordinatorTestPeer::goneOnServerSessionIDs(c).clear();
        });
    }
}

TEST_F(SyncEngineFileTransferIntegrationTest, TerminalAttachmentsKeepTheirNameAndFollowTheRules) {
    const auto picture = patterned(5000);
    auto attachment = run<TerminalInjectAttachment>([&](SyncCoordinator& coordinator) {
        return coordinator.uploadTerminalAttachment("s1", picture, "photo.PNG", "image/png");
    });
    EXPECT_EQ(attachment.name, "photo.PNG");
    EXPECT_EQ(attachment.mime, "image/png");
    EXPECT_EQ(attachment.size, 5000);
    ASSERT_EQ(attachment.refs.size(), 1u);
    // The phone opens the chunks from the refs, the size and the shared key alone. A mistake made
    // alike in the engine's sealing and opening would pass a round trip through the engine, but
    // not this.
    const auto opened = runPhone({{"action", "open"}, {"refs", attachment.refs}, {"size", attachment.size}});
    EXPECT_EQ(platform::Base64::decodeStrict(opened["dataBase64"].get<std::string>()).value_or(Bytes{}),
              picture);

    relay().reset();
    auto refused = thrownAs<TerminalAttachmentTransferError>(
        attempt([&](SyncCoordinator& coordinator) -> platform::Async<void> {
            // Ten bytes are well within the size limit, so it is the name and type that the
            // attachment rules refuse, and they do so before an upload is requested.
            co_await coordinator.uploadTerminalAttachment("s1", Bytes(10, 1), "tool.exe", "application/x");
        }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(uploadRequests(), 0u);
}

TEST_F(SyncEngineFileTransferIntegrationTest, TerminalFilesTravelBothWaysWithThePhone) {
    // What the phone sends, the engine downloads equal.
    const auto fromPhone = patterned(9000, 3);
    const auto sent = runPhone({{"action", "upload"},
                                {"dataBase64", platform::Base64::encode(fromPhone)},
                                {"name", "notes.md"},
                                {"mime", "text/markdown"}});
    // The phone's JSON is converted straight into the engine's type, so this also checks that both
    // agree on the field names of an attachment.
    const auto received = sent["attachment"].get<TerminalInjectAttachment>();
    EXPECT_EQ(run<Bytes>([&](SyncCoordinator& coordinator) {
                  return coordinator.downloadTerminalFile("s1", received);
              }),
              fromPhone);

    // What the engine uploads, the phone opens equal; the name comes back made safe.
    const auto fromEngine = patterned(7000, 5);
    auto uploaded = run<TerminalInjectAttachment>([&](SyncCoordinator& coordinator) {
        return coordinator.uploadTerminalFile("s1", fromEngine, "../report 1.txt");
    });
    // The expected name is computed with the same rule the engine uses. This shows that the rule
    // is applied to a name with a parent folder and a space in it, not what the rule makes of
    // them.
    EXPECT_EQ(uploaded.name, TerminalAttachmentRules::safeName("../report 1.txt"));
    EXPECT_EQ(uploaded.mime, "application/octet-stream");
    const auto opened = runPhone({{"action", "open"}, {"refs", uploaded.refs}, {"size", uploaded.size}});
    EXPECT_EQ(platform::Base64::decodeStrict(opened["dataBase64"].get<std::string>()).value_or(Bytes{}),
              fromEngine);

    // An empty file is one sealed chunk.
    auto empty = run<TerminalInjectAttachment>([&](SyncCoordinator& coordinator) {
        return coordinator.uploadTerminalFile("s1", Bytes{}, "empty.txt");
    });
    // Terminal files differ here from session files, which refuse an empty file with
    // IncomingFileError. Zero bytes still give one ref, and downloading it has to yield zero bytes
    // again.
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.mime, "application/octet-stream");
    ASSERT_EQ(empty.refs.size(), 1u);
    EXPECT_TRUE(run<Bytes>([&](SyncCoordinator& coordinator) {
                    return coordinator.downloadTerminalFile("s1", empty);
                }).empty());

    // One byte over the same 26,214,400 limit. A terminal file reports it with its own error type,
    // so callers cannot catch both kinds of upload through IncomingFileError.
    auto tooBig = thrownAs<TerminalFileTransferError>(
        attempt([&](SyncCoordinator& coordinator) -> platform::Async<void> {
            co_await coordinator.uploadTerminalFile("s1", Bytes(26'214'401, 0), "big.bin");
        }));
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->code, TerminalFileTransferError::Code::tooBig);
}

TEST_F(SyncEngineFileTransferIntegrationTest, AChannelKeyServesASessionWithoutItsOwn) {
    const Bytes channelKey(32, 0x21);
    const auto channel = testsupport::cryptoOf(0x21);
    const auto data = patterned(3000, 9);
    // No session named s1-bridge was installed, so the engine has no key of its own for it.
    // Uploads and the download work only because the caller hands the channel's key over with each
    // call.
    auto uploaded = run<TerminalInjectAttachment>([&](SyncCoordinator& coordinator) {
        return coordinator.uploadTerminalFile("s1-bridge", data, "a.txt", channel);
    });
    auto attachment = run<TerminalInjectAttachment>([&](SyncCoordinator& coordinator) {
        return coordinator.uploadTerminalAttachment("s1-bridge", data, "a.txt", "text/plain", channel);
    });
    EXPECT_EQ(run<Bytes>([&](SyncCoordinator& coordinator) {
                  return coordinator.downloadTerminalFile("s1-bridge", uploaded, channel);
              }),
              data);
    EXPECT_EQ(attachment.refs.size(), 1u);
    // The same refs that were just downloaded, now without the channel key. Only the key differs,
    // so the failure cannot come from the attachment itself.
    EXPECT_TRUE(isSyncError(attempt([&](SyncCoordinator& coordinator) -> platform::Async<void> {
                                co_await coordinator.downloadTerminalFile("s1-bridge", uploaded);
                            }),
                            SyncError::Code::sessionUnavailable));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
