// The sessions window's account graph as the factory builds it for the central model, on the local
// relay and the stand-in daemon. With access.key in the key-block form (no secret in it: the model's
// secret store holds the secret) it reads an account session, replies into it and stores a read mark;
// with the daemon bound to another server it reads and sends nothing, and no request reaches the relay.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/AppMain/SessionWindowFactory.hpp"
#include "app/SessionsWindow/AccountReplySending.hpp"
#include "app/SessionsWindow/AccountTranscriptIssue.hpp"
#include "app/SessionsWindow/AccountTranscriptReading.hpp"
#include "app/SessionsWindow/DisplayedReplyReporting.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/StandInDaemon.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Async;
using platform::Json;
using testsupport::ModelWorld;

// Members are initialised from top to bottom and build on the ones above: the relay's address
// becomes server, secret feeds keys, and api and world both take server. Moving one above what it
// uses would read a member not yet constructed. Destruction runs the other way, so the relay goes
// last.
struct KeyBlockAccount {
    zentrova::testing::LocalRelay relay;
    platform::Url server = *platform::Url::parse(relay.baseURL());
    platform::Bytes secret = platform::Bytes(32, 0x41);
    kit::AccountKeys keys{secret};
    // Seals this one session's content. The model is never handed it directly; the constructor
    // puts it into the create request wrapped for the account.
    platform::Bytes dataKey = platform::Bytes(32, 0x17);
    // The fixture's own client, apart from the collaborators under test: it creates the session
    // and posts as the other side would.
    std::shared_ptr<kit::PeltoAPI> api = std::make_shared<kit::PeltoAPI>(
        server, []() -> Async<std::string> { co_return std::string("token-1"); },
        kit::PeltoAPI::defaultSession(), zentrova::app::testsupport::systemSleeper());
    ModelWorld world{nullptr, server};
    std::string sessionID;

    KeyBlockAccount() {
        // What a login of the same account again leaves: the key block kept, the secret in the store.
        world.secrets->stored = secret;
        // publicKey comes from the same secret the store was just given, so the file and the store
        // describe one account.
        world.put("access.key", Json{{"token", "token-1"},
                                     {"encryption",
                                      {{"publicKey", kit::Base64Coding::encode(keys.contentPublicKey())},
                                       {"machineKey", kit::Base64Coding::encode(platform::Bytes(32, 0x07))},
                                       {"sessionRoot", kit::Base64Coding::encode(platform::Bytes(32, 0x09))},
                                       {"kver", 1}}}}
                                    .dump());
        bindTo(server.string());

        kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey));
        kit::CreateSessionRequest request;
        request.tag = "daemon-session-" + platform::SecureRandom::upperCaseUUID();
        // The machine id repeats the one bindTo() writes, and the metadata is sealed with the same
        // data key that is wrapped below.
        request.metadata = sealing.encryptMetadataDictionary(Json{{"machineId", "mac-1"},
                                                                  {"startedBy", "daemon"},
                                                                  {"lifecycleState", "running"},
                                                                  {"path", "/w/app"}});
        request.dataEncryptionKey = kit::Base64Coding::encode(keys.wrap(dataKey));
        // run() has finished the coroutine before it returns, so sessionID is filled when the
        // constructor ends and post() can rely on it.
        run([&]() -> Async<void> { sessionID = (co_await api->createSession(request)).id; });
    }

    // Writes the machine id again on each call, so two calls differ in the server alone.
    void bindTo(const std::string& serverURL) const {
        world.put("settings.json", Json{{"serverUrl", serverURL}, {"machineId", "mac-1"}}.dump());
    }

    void post(const std::string& role, const Json& content) {
        kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey));
        const auto text = Json{{"role", role}, {"content", content}}.dump();
        // The view points into text's buffer without copying, so text has to stay alive until
        // encrypt() returns.
        const auto sealed = sealing.encryptor()->encrypt(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        std::vector<kit::OutgoingMessage> messages{
            {kit::Base64Coding::encode(sealed), platform::SecureRandom::upperCaseUUID()}};
        run([&]() -> Async<void> { (void)co_await api->sendMessages(sessionID, messages); });
    }

    // Counts journal entries by method and path prefix. An empty method matches any, and every
    // path starts with the empty prefix, so requests() is the total.
    std::size_t requests(const std::string& method = {}, const std::string& prefix = {}) const {
        std::size_t n = 0;
        // The parsed journal is kept in a named value so that its array outlives the loop over it.
        const auto journal = Json::parse(relay.journal());
        for (const auto& r : journal["requests"])
            n +=
                (method.empty() || r["method"] == method) && r["path"].get<std::string>().starts_with(prefix);
        return n;
    }

    void run(const std::function<Async<void>()>& body) const {
        platform::runToCompletion(world.queue(), body);
    }

    // Gives nullopt when body finishes and the code when it throws an AccountTranscriptIssue. Any
    // other exception passes through and fails the test.
    std::optional<AccountTranscriptIssue::Code> issue(const std::function<Async<void>()>& body) const {
        try {
            run(body);
        } catch (const AccountTranscriptIssue& e) {
            return e.code;
        }
        return std::nullopt;
    }
};

// Both halves use the same reader, marker and sender. Between them only settings.json changes, so
// the refusals must come from the new binding and not from rebuilt objects.
TEST(SessionWindowAccountWiringTest, AKeyBlockAccessKeyReadsRepliesAndMarksOnlyOnTheModelsServer) {
    KeyBlockAccount f;
    f.post("user", Json{{"type", "text"}, {"text", "fix it"}});
    f.post("agent", Json{{"text", "fixed"}});
    // The daemon's single child below repeats this session id, pid and start time, so the reply's
    // target names a session the daemon knows.
    const AccountReplyTarget target{f.sessionID, 77, 1.5};
    testing::StandInDaemon::Options daemonOptions;
    daemonOptions.home = f.world.data();
    daemonOptions.environment = {
        {"ZENTROVA_DAEMON_CHILDREN", Json::array({{{"peltoSessionId", target.sessionID},
                                                   {"pid", target.pid},
                                                   {"startedAt", *target.startedAt},
                                                   {"state", "idle"},
                                                   {"startedBy", "daemon"}}})
                                         .dump()}};
    testing::StandInDaemon daemon(daemonOptions);
    SessionsWindowModel::Collaborators c;
    f.world.onMain([&] { c = SessionWindowFactory::collaborators(*f.world.model); });
    // The reader also takes the read marks; the cast reaches that second interface, and a null
    // result stops the test before it is used.
    const auto marks = std::dynamic_pointer_cast<DisplayedReplyReporting>(c.accountReader);
    ASSERT_TRUE(marks);

    std::optional<SessionWindowTranscript> read;
    // Hands the last transcript back in, empty on the first call. When the read throws, the
    // assignment never happens, so read keeps its last good value; the blocked send at the end
    // still takes its accountVersion from there.
    const auto reread = [&]() -> Async<void> {
        read = co_await c.accountReader->read(f.sessionID, read, AccountTranscriptRequest::refresh);
    };
    ASSERT_EQ(f.issue(reread), std::nullopt);
    ASSERT_EQ(read->messages.size(), 2u);
    EXPECT_EQ(read->messages[1].text, "fixed");
    ASSERT_TRUE(read->accountVersion);
    ASSERT_TRUE(read->accountVersion->messageChannelAvailable);

    std::optional<AccountReplyResult> reply;
    f.run([&]() -> Async<void> {
        reply = co_await c.accountSender->send("and the docs", target, *read->accountVersion);
    });
    EXPECT_EQ(reply->kind, AccountReplyResult::Kind::received) << "the relay's receipt confirms it";

    // A newer agent message gives the second read a reply to mark. The resulting target is kept
    // and reported again after the binding changes.
    f.post("agent", Json{{"text", "docs done"}});
    ASSERT_EQ(f.issue(reread), std::nullopt);
    const auto shown = read->replyToMark(false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(f.issue([&]() -> Async<void> { co_await marks->reportDisplayed(*shown); }), std::nullopt);
    EXPECT_GE(f.requests("POST", "/v1/kv"), 1u) << "the read mark is stored";

    // Bound to another server, the daemon's token stays away from this one.
    f.bindTo("https://relay.example.org");
    // Taken after the rebinding and before the first refused call, over all methods and paths, so
    // the equality at the end covers the read, the mark and the send together.
    const auto before = f.requests();
    EXPECT_EQ(f.issue(reread), AccountTranscriptIssue::Code::notSignedIn);
    EXPECT_EQ(f.issue([&]() -> Async<void> { co_await marks->reportDisplayed(*shown); }),
              AccountTranscriptIssue::Code::notSignedIn);
    f.run([&]() -> Async<void> {
        reply = co_await c.accountSender->send("once more", target, *read->accountVersion);
    });
    // Reading and marking refuse by throwing, whereas the sender returns a result whose kind says
    // blocked.
    EXPECT_EQ(reply->kind, AccountReplyResult::Kind::blocked);
    EXPECT_EQ(f.requests(), before);
}

} // namespace
} // namespace zentrova::app
