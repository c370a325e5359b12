// Account reads, replies and read marks on the local relay through the production relay client: an
// account session sealed as the daemon writes one, refusals that send nothing, failures mapped, a
// reply posted and read back from the relay, and the read mark stored in the account's document.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/SessionsWindow/DisplayedAccountReply.hpp"
#include "app/SessionsWindow/SelectedAccountReply.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "app/tests/SelectedAccountTranscriptFixture.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/ReadMarks/ReplyReadState.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zentrova::app {
namespace {

using platform::Async;
using platform::Json;
using IssueCode = AccountTranscriptIssue::Code;

// Runs a local relay with one signed-in account and one daemon session, whose metadata and
// messages are sealed with `dataKey`. Tests post through the API client, read, reply and mark
// through a channel, then check the outcome in the relay's journal, by decrypting what was stored,
// or with the phone script. Channels share `current` with the fixture, so a test can sign out or
// back in after it has made its channel. `run` drives each coroutine to its end, and `issue` turns
// a thrown transcript issue into its code.
struct RelayAccount {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::TempDir dir{"accountrelay"};
    // Made from the same 32 bytes as the account's master secret below. The two must stay equal,
    // because a secret that does not own the account's content public key is refused as not signed
    // in.
    kit::AccountKeys keys{platform::Bytes(32, 0x41)};
    // Seals the metadata and messages of every session created here, and is handed to the phone
    // script so that both sides can open them.
    platform::Bytes dataKey = platform::Bytes(32, 0x17);
    UsageAccountContext account;
    // Held through a shared pointer so that a channel's context sees each later change of the
    // account.
    std::shared_ptr<std::optional<UsageAccountContext>> current =
        std::make_shared<std::optional<UsageAccountContext>>();
    std::shared_ptr<kit::PeltoAPI> api;
    std::string sessionID;

    RelayAccount() {
        account.serverURL = *platform::Url::parse(relay.baseURL());
        account.token = "token-1";
        account.contentPublicKey = keys.contentPublicKey();
        account.masterSecret = platform::Bytes(32, 0x41);
        // Must match the machineId in the session metadata; a session of another computer is
        // refused as unavailable.
        account.machineId = "mac-1";
        *current = account;
        // The client's token is fixed and does not follow `current`, so a test can still post
        // while the channel under test is signed out.
        api = std::make_shared<kit::PeltoAPI>(
            account.serverURL, []() -> Async<std::string> { co_return std::string("token-1"); },
            kit::PeltoAPI::defaultSession(), zentrova::app::testsupport::systemSleeper());
        // Comes last because `createSession` sends through `api`. The data key is wrapped for the
        // account's own keys, which lets the channel unwrap it.
        sessionID = createSession(kit::Base64Coding::encode(keys.wrap(dataKey)));
    }

    /// A running daemon session of this computer whose record stores `dataEncryptionKey`.
    std::string createSession(const std::string& dataEncryptionKey) {
        // The metadata is sealed with `dataKey` whatever key text the record stores. A test can
        // thus store a marker in place of the key and leave the rest of the record ordinary.
        kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey));
        kit::CreateSessionRequest request;
        // A random part in the tag keeps several sessions on one relay apart.
        request.tag = "daemon-session-" + platform::SecureRandom::upperCaseUUID();
        // These values meet the message channel rule: started by the daemon, running, without a
        // parent session. Changing one of the first three fields would make reads or replies fail
        // for a reason the tests do not mean to check.
        request.metadata = sealing.encryptMetadataDictionary(Json{{"machineId", "mac-1"},
                                                                  {"startedBy", "daemon"},
                                                                  {"lifecycleState", "running"},
                                                                  {"path", "/w/app"}});
        request.dataEncryptionKey = dataEncryptionKey;
        std::optional<kit::Session> created;
        run([&]() -> Async<void> { created = co_await api->createSession(request); });
        return created->id;
    }

    // Blocks until the coroutine has finished, so bodies may capture locals by reference. An
    // exception from the body reaches the caller, which `issue` depends on.
    static void run(std::function<Async<void>()> body) {
        platform::MainQueue queue;
        platform::runToCompletion(queue, std::move(body));
    }

    // The context copies the shared pointer rather than the account and reads it at each call; an
    // empty value stands for signed out.
    SelectedAccountTranscript channel() const {
        SelectedAccountTranscript channel;
        auto source = current;
        channel.context = [source] { return *source; };
        channel.transport = SelectedAccountTranscript::relayTransport(kit::PeltoAPI::defaultSession(),
                                                                      testsupport::systemSleeper());
        return channel;
    }

    // Seals the message as the session's own client would and sends it under a fresh local id.
    // Each post takes the next sequence: after two posts to a new session the transcript's version
    // is at 2. Another session can be named, provided it uses the same `dataKey`.
    void post(const std::string& role, const Json& content,
              std::optional<std::string> session = std::nullopt) {
        kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey));
        auto text = Json{{"role", role}, {"content", content}}.dump();
        auto sealed = sealing.encryptor()->encrypt(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        std::vector<kit::OutgoingMessage> messages{
            {kit::Base64Coding::encode(sealed), platform::SecureRandom::upperCaseUUID()}};
        auto target = session.value_or(sessionID);
        run([&]() -> Async<void> { (void)co_await api->sendMessages(target, messages); });
    }

    // Counts by prefix over the journal since the relay started, so callers compare with an
    // earlier count or expect a known total.
    int requestsTo(const std::string& prefix) const {
        int n = 0;
        auto journal = Json::parse(relay.journal());
        for (const auto& r : journal["requests"])
            n += r["path"].get<std::string>().starts_with(prefix) ? 1 : 0;
        return n;
    }

    /// The test phone's account mode (testing/relay/phone.js --account).
    Json phone(Json request) const {
        // Each call has its own directory, so a response left by an earlier call cannot be read as
        // this one's.
        zentrova::testing::TempDir work{"phone"};
        // The relay, token and keys are added here, so a caller names only the operation it wants.
        request["relay"] = relay.baseURL();
        request["token"] = "token-1";
        request["dataKey"] = platform::Hex::encode(dataKey);
        request["publicKey"] = platform::Hex::encode(keys.contentKeyPair().publicKey);
        request["secretKey"] = platform::Hex::encode(keys.contentKeyPair().secretKey);
        platform::Files::writeAtomically(work / "request.json", request.dump());
        auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
        auto command = "node '" + script.string() + "' --account '" + (work / "request.json").string() +
                       "' '" + (work / "response.json").string() + "'";
        // Waits for the script to end. A failure is reported and an empty object returned, so the
        // missing fields show up in the caller's own checks as well.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the test phone failed";
            return Json::object();
        }
        return Json::parse(platform::Files::read(work / "response.json").value_or("{}"));
    }

    /// What `body` answers while a second thread does `act` as soon as the relay has taken one more
    /// request under `prefix` (a fault holding that request gives `act` its time).
    std::optional<IssueCode> whileRequested(const std::string& prefix, const std::function<void()>& act,
                                            const std::function<std::optional<IssueCode>()>& body) {
        // Counted before the helper starts and before `body` sends anything; otherwise the awaited
        // request could already be included and the helper would wait in vain.
        const int before = requestsTo(prefix);
        std::thread helper([&] {
            // The time limit lets the helper finish even if the request never comes; `act` is then
            // carried out all the same.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (requestsTo(prefix) == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            act();
        });
        auto answer = body();
        // Joined before returning because the helper uses this function's arguments by reference.
        helper.join();
        return answer;
    }

    // Empty means that the body completed. Exceptions of other types are not caught here and fail
    // the test.
    std::optional<IssueCode> issue(const std::function<Async<void>()>& body) {
        try {
            run(body);
        } catch (const AccountTranscriptIssue& e) {
            return e.code;
        }
        return std::nullopt;
    }
};

TEST(SelectedAccountTranscriptRelayTest, ReadsTheSessionAndMapsTheRelaysFailures) {
    RelayAccount f;
    auto channel = f.channel();
    EXPECT_EQ(f.issue([&]() -> Async<void> { (void)co_await channel.select("a/b", std::nullopt); }),
              IssueCode::unavailable);
    *f.current = std::nullopt;
    EXPECT_EQ(f.issue([&]() -> Async<void> { (void)co_await channel.select(f.sessionID, std::nullopt); }),
              IssueCode::notSignedIn);
    *f.current = f.account;
    // Creating the session in the fixture does not count under this prefix, so zero means that
    // neither refused selection reached the relay.
    EXPECT_EQ(f.requestsTo("/v2/sessions"), 0) << "refusals send nothing";

    f.post("user", Json{{"type", "text"}, {"text", "fix it"}});
    f.post("agent", Json{{"text", "fixed"}});
    std::optional<SessionWindowTranscript> read;
    f.run([&]() -> Async<void> {
        read = co_await channel.read(f.sessionID, std::nullopt, AccountTranscriptRequest::refresh);
    });
    ASSERT_EQ(read->messages.size(), 2u);
    EXPECT_EQ(read->messages[1].text, "fixed");
    EXPECT_EQ(read->accountVersion->sequence, 2);
    EXPECT_TRUE(read->accountVersion->messageChannelAvailable);

    // Fails one request on the messages route; the session record is still read normally before
    // it.
    f.relay.addFault(R"({"match": {"pathPrefix": "/v3/sessions"}, "times": 1, "status": 500})");
    EXPECT_EQ(f.issue([&]() -> Async<void> {
        (void)co_await channel.read(f.sessionID, std::nullopt, AccountTranscriptRequest::retry);
    }),
              IssueCode::unavailable);
    // Drops more than one connection, so a repeated attempt within the same selection would be
    // dropped as well.
    f.relay.addFault(R"({"match": {"pathPrefix": "/v2/sessions"}, "times": 20, "drop": true})");
    EXPECT_EQ(f.issue([&]() -> Async<void> { (void)co_await channel.select(f.sessionID, std::nullopt); }),
              IssueCode::offline);
}

TEST(SelectedAccountTranscriptRelayTest, PostsAReplyAndStoresTheReadMark) {
    RelayAccount f;
    f.post("user", Json{{"type", "text"}, {"text", "fix it"}});
    f.post("agent", Json{{"text", "fixed"}});
    auto channel = f.channel();
    std::optional<SelectedAccountAccess> access;
    // The selection supplies both the version that the reply is bound to and the keys that open
    // the stored message further down.
    f.run([&]() -> Async<void> { access = co_await channel.select(f.sessionID, std::nullopt); });
    AccountReplyTarget target{f.sessionID, 77, 1.5};
    // The child list is built from `target` itself, so the reply finds the waiting child it is
    // addressed to.
    SelectedAccountReply reply(channel, f.dir.path() / "pending-mac-receipts",
                               [target]() -> Async<std::optional<std::vector<DaemonSessionChild>>> {
                                   co_return std::vector<DaemonSessionChild>{test::waitingChild(target)};
                               });
    std::optional<AccountReplyResult> result;
    f.run([&]() -> Async<void> { result = co_await reply.send("and the docs", target, access->version); });
    ASSERT_EQ(result->kind, AccountReplyResult::Kind::received);

    std::optional<kit::MessagePage> page;
    f.run([&]() -> Async<void> {
        // The two posts above have sequences 1 and 2, so asking after 2 leaves the reply alone.
        page = co_await f.api->messages(f.sessionID, kit::MessageQuery::afterSeq(2), 10, {});
    });
    ASSERT_EQ(page->messages().size(), 1u);
    const auto& posted = page->messages()[0];
    // The same id appears as the record's local id, in the message's metadata and in the result.
    // This is the link by which the sent reply is recognised in a later transcript.
    EXPECT_EQ(posted.localId, result->localID);
    auto plain = Json::parse(platform::textOf(access->crypto.decryptMessage(posted)));
    EXPECT_EQ(plain["content"]["text"], "and the docs");
    EXPECT_EQ(plain["meta"], (Json{{"submissionId", result->localID}, {"sentFrom", "macos"}}));

    // The transcript now shows the reply; settle it and mark the agent's answer as read.
    std::optional<SessionWindowTranscript> read;
    f.run([&]() -> Async<void> {
        read = co_await channel.read(f.sessionID, std::nullopt, AccountTranscriptRequest::refresh);
    });
    std::set<std::string> confirmed;
    // Needs a transcript read after the reply was posted, since it confirms only what that
    // transcript holds.
    f.run([&]() -> Async<void> { confirmed = co_await reply.confirmedIDs(*read); });
    EXPECT_EQ(confirmed, std::set<std::string>{result->localID});

    // After the reply the last row is a prompt, which leaves no answer to mark. A further agent
    // message makes one.
    f.post("agent", Json{{"text", "docs done"}});
    f.run([&]() -> Async<void> {
        read = co_await channel.read(f.sessionID, read, AccountTranscriptRequest::refresh);
    });
    auto shown = read->replyToMark(false);
    ASSERT_TRUE(shown);
    f.run([&]() -> Async<void> { co_await channel.reportDisplayed(*shown); });
    EXPECT_GE(f.requestsTo("/v1/kv"), 2) << "read, then written";
}

TEST(SelectedAccountTranscriptRelayTest, ThePhoneOpensTheReplyAndTheReadMark) {
    RelayAccount f;
    // Here the phone script creates the session and seals its messages, so the channel has to open
    // data that this program did not write. The seeded messages take sequences 1 and 2.
    auto seeded = f.phone(
        {{"seed",
          {{"tag", "phone-seeded"},
           {"metadata", {{"machineId", "mac-1"}, {"startedBy", "daemon"}, {"lifecycleState", "running"}}},
           {"messages", Json::array({{{"role", "user"}, {"content", {{"type", "text"}, {"text", "hi"}}}},
                                     {{"role", "agent"}, {"content", {{"text", "hello"}}}}})}}}});
    auto id = seeded["sessionId"].get<std::string>();
    auto channel = f.channel();
    std::optional<SessionWindowTranscript> read;
    f.run([&]() -> Async<void> {
        read = co_await channel.read(id, std::nullopt, AccountTranscriptRequest::refresh);
    });
    ASSERT_EQ(read->messages.size(), 2u);
    ASSERT_TRUE(read->accountVersion->messageChannelAvailable);

    AccountReplyTarget target{id, 5, std::nullopt};
    SelectedAccountReply reply(channel, f.dir.path() / "pending-mac-receipts",
                               [target]() -> Async<std::optional<std::vector<DaemonSessionChild>>> {
                                   co_return std::vector<DaemonSessionChild>{test::waitingChild(target)};
                               });
    std::optional<AccountReplyResult> result;
    f.run([&]() -> Async<void> { result = co_await reply.send("thanks", target, *read->accountVersion); });
    ASSERT_EQ(result->kind, AccountReplyResult::Kind::received);
    // Asks after sequence 2 for the same reason as above: only the reply, at 3, should come back.
    auto opened = f.phone({{"open", {{"sessionId", id}, {"after", 2}}}})["messages"];
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["localId"], result->localID);
    EXPECT_EQ(opened[0]["opened"]["content"], (Json{{"type", "text"}, {"text", "thanks"}}));
    EXPECT_EQ(opened[0]["opened"]["meta"], (Json{{"submissionId", result->localID}, {"sentFrom", "macos"}}));

    // Keeps the transcript from before the reply. Its mark belongs to the version at sequence 2,
    // while the session now stands at 3.
    auto shownRead = read;
    auto shown = shownRead->replyToMark(false);
    ASSERT_TRUE(shown);
    // The reply moved the session on: the mark of the older version is refused and nothing is written.
    EXPECT_EQ(f.issue([&]() -> Async<void> { co_await channel.reportDisplayed(*shown); }),
              IssueCode::unavailable);
    f.run(
        [&]() -> Async<void> { read = co_await channel.read(id, read, AccountTranscriptRequest::refresh); });
    EXPECT_EQ(read->replyToMark(false), std::nullopt) << "the last row is the reply";

    // Takes sequence 4, after the two seeded messages and the reply, and gives the transcript an
    // agent row at its end again.
    f.post("agent", Json{{"text", "you are welcome"}}, id);
    f.run(
        [&]() -> Async<void> { read = co_await channel.read(id, read, AccountTranscriptRequest::refresh); });
    auto answer = read->replyToMark(false);
    ASSERT_TRUE(answer);
    f.run([&]() -> Async<void> { co_await channel.reportDisplayed(*answer); });
    auto documents = f.phone({{"documents", true}})["documents"];
    // Exactly one document also shows that the refused mark left none behind.
    ASSERT_EQ(documents.size(), 1u) << documents.dump();
    EXPECT_NE(documents[0]["opened"].dump().find("\"" + id + "\""), std::string::npos) << documents.dump();
    EXPECT_NE(documents[0]["opened"].dump().find("4"), std::string::npos) << "through the answer's sequence";
}

TEST(SelectedAccountTranscriptRelayTest, TheAccessKeyReplacedOrTheRelayStoppedMidRead) {
    RelayAccount f;
    f.post("user", Json{{"type", "text"}, {"text", "fix it"}});
    f.post("agent", Json{{"text", "fixed"}});
    // The daemon's identity as the application reads it: from its files, at every call.
    zentrova::testing::TempDir home{"daemonhome"};
    // Changes only the token and keeps the secret, so the account's keys still match and the token
    // is the sole difference that the channel can notice.
    const auto writeKey = [&](const std::string& token) {
        platform::Files::writeAtomically(
            home.path() / "access.key",
            Json{{"token", token}, {"secret", kit::Base64Coding::encode(*f.account.masterSecret)}}.dump());
    };
    platform::Files::writeAtomically(home.path() / "settings.json", Json{{"machineId", "mac-1"}}.dump());
    SelectedAccountTranscript channel;
    // Captures the path and server by value and loads the account anew on each call, so a replaced
    // file takes effect in the middle of a read.
    channel.context = [path = home.path(), server = f.account.serverURL] {
        return UsageAccountContext::load(path, server, false);
    };
    channel.transport = SelectedAccountTranscript::relayTransport(kit::PeltoAPI::defaultSession(),
                                                                  testsupport::systemSleeper());
    const auto read = [&] {
        return f.issue([&]() -> Async<void> {
            (void)co_await channel.read(f.sessionID, std::nullopt, AccountTranscriptRequest::refresh);
        });
    };
    // Holds one matching request for 800 ms. The helper looks every 5 ms, so it sees the request
    // and acts while the answer is still pending.
    const auto held = [](const char* prefix) {
        return std::string(R"({"match": {"pathPrefix": ")") + prefix + R"("}, "times": 1, "delayMs": 800})";
    };

    // The expected issue depends on the stage at which the token changes: unavailable while the
    // session record is read, not signed in while the messages are.
    struct Case {
        const char* name;
        const char* prefix;
        IssueCode expected;
    };
    for (const auto& c : {Case{"while the session record is read", "/v2/sessions", IssueCode::unavailable},
                          Case{"while the messages are read", "/v3/sessions", IssueCode::notSignedIn}}) {
        // Puts the first token back, because the case before this one left the second in place.
        writeKey("token-1");
        // The plain read has to come before the fault is added. The fault applies once, and this
        // read would use it up.
        ASSERT_EQ(read(), std::nullopt) << c.name;
        f.relay.addFault(held(c.prefix));
        EXPECT_EQ(f.whileRequested(
                      c.prefix, [&] { writeKey("token-2"); }, read),
                  c.expected)
            << "access.key replaced " << c.name;
    }

    writeKey("token-1");
    ASSERT_EQ(read(), std::nullopt);
    // The delay keeps the messages request open, so the relay stops during the read and not before
    // it.
    f.relay.addFault(held("/v3/sessions"));
    EXPECT_EQ(f.whileRequested(
                  "/v3/sessions", [&] { f.relay.stop(); }, read),
              IssueCode::offline)
        << "the relay stopped while the messages were read";
    // No request is held this time: the read fails at its first contact with the relay and gives
    // the same issue.
    EXPECT_EQ(read(), IssueCode::offline) << "still stopped";
}

TEST(SelectedAccountTranscriptRelayTest, TombstonedAndNewerSessionKeys) {
    RelayAccount f;
    auto channel = f.channel();
    // Each marker is stored where the wrapped data key belongs, so the refusal has to come from
    // the key bytes alone.
    const std::vector<std::pair<platform::Bytes, IssueCode>> cases{
        {kit::DerivedSessionKey::tombstoneMarker, IssueCode::removed},
        {platform::Bytes{0x09, 1, 2, 3, 4}, IssueCode::newerVersion},
    };
    for (const auto& [marker, expected] : cases) {
        const auto id = f.createSession(kit::Base64Coding::encode(marker));
        EXPECT_EQ(f.issue([&]() -> Async<void> { (void)co_await channel.select(id, std::nullopt); }),
                  expected)
            << platform::Hex::encode(marker);
        // Reading must refuse with the same code as selecting, so the window can tell the same
        // reason on either path.
        EXPECT_EQ(f.issue([&]() -> Async<void> {
            (void)co_await channel.read(id, std::nullopt, AccountTranscriptRequest::refresh);
        }),
                  expected)
            << platform::Hex::encode(marker);
    }
}

} // namespace
} // namespace zentrova::app
