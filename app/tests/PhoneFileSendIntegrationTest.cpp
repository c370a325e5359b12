// Sending a file to the phone against the local relay and the stand-in daemon: the chunks land in the
// one file-inbox session, the daemon's journal holds the registration, a second device of the account
// (mirror-reader.js) reads the file record and the test phone (phone-files.js) downloads the same
// bytes; retries, the daemon's scripted answers, a 401 and a daemon that is not running.

#include "app/Localization/AppResources.hpp"
#include "app/Transfers/DaemonPhoneInboxPoster.hpp"
#include "app/Transfers/PhoneFileSendService.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "platform/Json.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using platform::Json;

// Sends go through the real PhoneFileSendService: the fixture supplies the relay and the account,
// and PhoneStandInDaemon supplies the control endpoint that the poster finds through a state file.
// Each test compares what the send returned or threw with what was left behind: the /notify-phone
// bodies in the daemon's journal and the messages that two Node scripts read back from the relay.
// This one secret feeds the account keys, the context and the script requests, so the sender and
// the readers arrive at matching keys.
const platform::Bytes phoneSecret(32, 0x5A);

/// The stand-in daemon in a home data directory of its own, with scripted control answers.
class PhoneStandInDaemon {
public:
    // The script maps a control path to its list of answers, and the default {} scripts none.
    // Construction throws when no state file names the daemon, because the poster depends on that
    // file and a send would otherwise fail later with a less direct error.
    explicit PhoneStandInDaemon(const std::string& script = "{}") {
        zentrova::testing::StandInDaemon::Options o;
        o.home = home.path();
        o.environment = {{"ZENTROVA_DAEMON_CONTROL_SCRIPT", script}};
        daemon = std::make_unique<zentrova::testing::StandInDaemon>(o);
        if (!daemon->stateNamesDaemon())
            throw std::runtime_error("the stand-in daemon wrote no state file");
    }
    std::filesystem::path stateFile() const { return home / "daemon.state.json"; }
    // Reads the journal anew on each call, one JSON entry per line, and keeps the matching bodies
    // in file order. Lines that don't parse are skipped and a missing journal gives an empty list,
    // so the tests check the size before they index.
    std::vector<Json> notifyBodies() const {
        std::vector<Json> out;
        std::ifstream in(home / "daemon-journal.jsonl");
        for (std::string line; std::getline(in, line);)
            if (auto entry = platform::json::tryParse(line);
                entry && entry->value("path", "") == "/notify-phone")
                out.push_back((*entry)["body"]);
        return out;
    }
    std::shared_ptr<DaemonPhoneInboxPoster> poster() const {
        return std::make_shared<DaemonPhoneInboxPoster>(mcp::McpDaemonControlClient::forStateFile(
            stateFile(), mcp::McpDaemonControlClient::defaultTransport()));
    }

    // Declared before daemon, so it is created first and destroyed last: the directory outlives
    // the daemon that writes its state and journal there.
    zentrova::testing::TempDir home{"dh"};
    std::unique_ptr<zentrova::testing::StandInDaemon> daemon;
};

class PhoneFileSendIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    PhoneFileSendIntegrationTest() {
        EXPECT_EQ(relay.request("POST", "/__relay/chunks", R"({"enable":true})").status, 200);
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        // The context carries the public half of the content key; the secret half goes to the
        // reading script in readSession.
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = phoneSecret;
        context.machineId = "mac-1";
    }

    // The context lambda captures this and copies the fixture's context whenever it is called, so
    // a change to context reaches a service that is already built. The service must not outlive
    // the fixture.
    PhoneFileSendService service(std::shared_ptr<const PhoneInboxPosting> inbox) {
        PhoneFileSendService s([this]() -> std::optional<UsageAccountContext> { return context; },
                               std::move(inbox), kit::PeltoAPI::defaultSession(),
                               testsupport::systemSleeper(),
                               kit::AttachmentTiming{&platform::TransferBootClock::shared(),
                                                     &platform::SystemSleeper::shared()});
        // Fixed names keep the results independent of the host; "Desk.local" becomes the title
        // "Desk" that the first test expects in the journal.
        s.computerName = [] { return std::string("Desk.local"); };
        s.homePath = [] { return std::string("/home/user"); };
        return s;
    }
    // std::get throws if prepare() returned an error, which ends the test here instead of sending
    // something that was not accepted.
    PreparedPhoneFile prepared(const std::string& name, const std::string& content) {
        const auto path = files.write(name, content);
        return std::get<PreparedPhoneFile>(
            PhoneFileSendService::prepare(PhoneFileSendService::fileURL(path)));
    }
    PhoneFileSendReceipt send(const PhoneFileSendService& s, const PreparedPhoneFile& file) {
        return run<PhoneFileSendReceipt>([&] { return s.send(file, {}); });
    }
    // Turns a send that must fail into a value to compare. Exceptions of other types pass through
    // and fail the test; a send that succeeds adds a failure, and the notBound returned then
    // merely satisfies the signature.
    PhoneFileSendError sendError(const PhoneFileSendService& s, const PreparedPhoneFile& file) {
        try {
            send(s, file);
        } catch (const PhoneFileSendError& e) {
            return e;
        }
        ADD_FAILURE() << "the send succeeded";
        return PhoneFileSendError(PhoneFileSendError::Code::notBound);
    }

    // Reads the session as another device of the account, which holds the master secret and the
    // content secret key. The script answers on standard output; output that doesn't parse becomes
    // a default Json, so the cause shows in the exit code check with the script's standard error.
    Json readSession(const std::string& sessionId) {
        Json request{{"secret", platform::Hex::encode(phoneSecret)},
                     {"machineId", "mac-1"},
                     {"keyIds", Json::array()},
                     {"read",
                      {{"relay", relay.baseURL()},
                       {"token", "tok"},
                       {"sessionId", sessionId},
                       {"keyId", "zentrova-file-inbox"},
                       {"contentSecretKey", platform::Hex::encode(keys.contentKeyPair().secretKey)}}}};
        const auto script =
            (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/mirror-reader.js").string();
        // env looks node up on PATH, so the machine that runs these tests needs Node installed.
        const auto outcome = platform::BoundedCommandProcess::run(
            "/usr/bin/env", {"node", script, request.dump()}, std::nullopt, std::chrono::seconds(30));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        return platform::json::tryParse(outcome.standardOutput).value_or(Json());
    }
    // Plays the phone, which gets only the derived data key of the inbox session and not the
    // master secret. Request and answer travel through files with fixed names, so calls within one
    // test must follow one another.
    Json phoneOpens(const std::string& sessionId, const std::string& record) {
        const auto key = kit::MirrorSessionWriter::dataKey(phoneSecret, "mac-1", "zentrova-file-inbox");
        Json request{{"relay", relay.baseURL()}, {"token", "tok"},
                     {"sessionId", sessionId},   {"dataKey", platform::Hex::encode(key)},
                     {"action", "openRecord"},   {"record", record}};
        const auto requestPath = files.write("phone-request.json", request.dump());
        const auto responsePath = files / "phone-response.json";
        const auto script =
            (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js").string();
        const auto outcome = platform::BoundedCommandProcess::run(
            "/usr/bin/env", {"node", script, "--files", requestPath.string(), responsePath.string()},
            std::nullopt, std::chrono::seconds(30));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        return platform::json::readObjectFile(responsePath).value_or(Json());
    }

    kit::AccountKeys keys{phoneSecret};
    UsageAccountContext context;
    zentrova::testing::TempDir files{"sf"};
};

} // namespace

TEST_F(PhoneFileSendIntegrationTest, FileReachesThePhoneThroughTheInboxSession) {
    PhoneStandInDaemon daemon;
    auto s = service(daemon.poster());
    // Twenty bytes, two of them control characters, so a step that handled the content as
    // printable text could show up in the size or in the final comparison.
    const std::string content = "report body \x01\x02 bytes";
    const auto file = prepared("report.pdf", content);
    const auto receipt = send(s, file);
    EXPECT_TRUE(receipt.pushed);

    const auto bodies = daemon.notifyBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["id"], "file-" + file.id);
    EXPECT_EQ(bodies[0]["title"], "Desk");
    ASSERT_EQ(bodies[0]["attachments"].size(), 1u);
    const auto& attachment = bodies[0]["attachments"][0];
    EXPECT_EQ(attachment["id"], file.id);
    EXPECT_EQ(attachment["sessionId"], receipt.sessionId);
    EXPECT_EQ(attachment["name"], "report.pdf");
    EXPECT_EQ(attachment["size"], content.size());
    EXPECT_EQ(attachment["mimeType"], "application/pdf");
    ASSERT_EQ(attachment["refs"].size(), 1u);

    const auto read = readSession(receipt.sessionId);
    const auto& messages = read["read"]["messages"];
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["localId"], "kx-send-" + file.id);
    const auto opened = phoneOpens(receipt.sessionId, messages[0]["body"].get<std::string>());
    EXPECT_EQ(opened["note"], PhoneFileSendService::defaultNote());
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans, "从 Mac 发送"), "从 Mac 发送");
    EXPECT_EQ(opened["name"], "report.pdf");
    const auto bytes = kit::Base64Coding::decode(opened["dataBase64"].get<std::string>());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);

    // A retry reuses the session, the message id and the local id; the relay keeps one record.
    const auto again = send(s, file);
    EXPECT_EQ(again.sessionId, receipt.sessionId);
    EXPECT_FALSE(again.pushed) << "the daemon answers duplicate with no devices";
    const auto second = daemon.notifyBodies();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1]["id"], second[0]["id"]);
    // The retry uploads the chunks again, so its refs are new although the message id repeats.
    EXPECT_NE(second[1]["attachments"][0]["refs"], second[0]["attachments"][0]["refs"]);
    EXPECT_EQ(readSession(receipt.sessionId)["read"]["messages"].size(), 1u);

    // Another file goes to the same session.
    const auto other = send(s, prepared("b.txt", "second"));
    EXPECT_EQ(other.sessionId, receipt.sessionId);
}

// The scripted answers are used up in order, one per request, so the order of the sends matters.
// Five answers serve four sends, because the 401 and the answer after it belong to the same send.
// That last answer has no pushed field, so its two devices make the result true.
TEST_F(PhoneFileSendIntegrationTest, DaemonAnswersAndFailures) {
    PhoneStandInDaemon daemon(R"({"/notify-phone":[
        {"status":200,"body":{"synced":true,"devices":1}},
        {"status":200,"body":{"attachments":1,"devices":1}},
        {"status":200,"body":{"attachments":1,"synced":true,"pushed":false,"devices":3}},
        {"status":401,"body":{}},
        {"status":200,"body":{"attachments":1,"duplicate":true,"devices":2}}]})");
    auto s = service(daemon.poster());
    const auto file = prepared("a.txt", "hello");
    EXPECT_EQ(sendError(s, file), PhoneFileSendError::inboxOutdated());
    EXPECT_EQ(sendError(s, file), PhoneFileSendError::inboxPending());
    EXPECT_FALSE(send(s, file).pushed) << "a present pushed wins over devices";
    EXPECT_TRUE(send(s, file).pushed) << "401 once, then the answer";
    EXPECT_EQ(daemon.notifyBodies().size(), 5u) << "the 401 was retried once";
}

// The home directory stays empty, so the state file never exists; the client's own notRunning text
// must come through unchanged inside the inbox error.
TEST_F(PhoneFileSendIntegrationTest, NoDaemonIsAnInboxFailure) {
    zentrova::testing::TempDir home("nd");
    auto s = service(std::make_shared<DaemonPhoneInboxPoster>(mcp::McpDaemonControlClient::forStateFile(
        home / "daemon.state.json", mcp::McpDaemonControlClient::defaultTransport())));
    const auto error = sendError(s, prepared("a.txt", "hello"));
    EXPECT_EQ(error, PhoneFileSendError::inbox(mcp::McpDaemonControlClient::notRunning));
    EXPECT_EQ(error.message(domain::ZVLanguage::zhHans),
              std::string("没能送到手机的通知中心：") + mcp::McpDaemonControlClient::notRunning);
}

} // namespace zentrova::app
