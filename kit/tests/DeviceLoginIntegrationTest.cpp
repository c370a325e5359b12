// The device logins end to end against the local relay, with a phone on the other side that is
// written independently of this code (testing/relay/phone.js, Node's crypto and tweetnacl).

#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AppleAccountError.hpp"
#include "kit/Auth/HTTPAppleAccountClient.hpp"
#include "kit/Auth/PairingCodeClient.hpp"
#include "kit/Auth/ScanLoginClient.hpp"
#include "kit/Auth/ScanLoginError.hpp"
#include "kit/Auth/TerminalPairing.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Wire/PairingCodeError.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using zentrova::testing::LocalRelay;
using zentrova::testing::TestEnvironment;
using namespace std::chrono_literals;

namespace {

// What one run of the phone script left behind. The output is null JSON when the script printed
// nothing that parses.
struct PhoneOutcome {
    int exitCode = -1;
    Json output;
    /// The status of the phone's last request.
    int lastStatus() const {
        // Gives 0, which is no HTTP status, when the output has no steps. A steps array that is
        // present must hold at least one entry, because back() needs one.
        return output.contains("steps") ? output["steps"].back()["status"].get<int>() : 0;
    }
};

// Each test gets a new fixture, and with it its own relay, queue, folder and account secret. The
// helpers play the two sides: begin() and poll() are the computer, resolve() is a phone using this
// kit, and phone() is the script.
class DeviceLoginIntegrationTest : public ::testing::Test {
protected:
    DeviceLoginIntegrationTest() {
        auto relayDir = TestEnvironment::sourceDir() / "testing/relay";
        phoneScript = (relayDir / "phone.js").string();
        // The ASSERT macros return from the function and so cannot be used in a constructor. This
        // records the failure and lets construction go on.
        if (!std::filesystem::exists(relayDir / "node_modules/tweetnacl"))
            ADD_FAILURE() << "tweetnacl is not installed in " << relayDir << "; run scripts/install-deps";
    }

    Url server() const { return *Url::parse(relay.baseURL()); }
    // Built anew for each call, so whatever a poll needs from the begin before it, such as the key
    // pair, has to travel in the ScanLoginPending.
    ScanLoginClient computer() const {
        return ScanLoginClient(server(), PeltoAPI::defaultSession(), diagnostics);
    }
    static DeviceDescriptor device() {
        return DeviceDescriptor("0190a1b2-0000-7000-8000-00000000c0de", DeviceDescriptor::Kind::macApp,
                                "Build machine", std::string("1.4.0"));
    }

    // Rethrows a failure, so a test that cannot start its request ends there instead of reading a
    // value that does not exist.
    ScanLoginPending begin() {
        auto c = computer();
        auto outcome = runToEnd<ScanLoginPending>(queue, [&]() { return c.begin(device()); });
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return *outcome.value;
    }
    // Unlike begin(), this hands the error back in the outcome, because several tests expect the
    // poll to fail.
    Outcome<ScanLoginPoll> poll(const ScanLoginPending& pending) {
        auto c = computer();
        return runToEnd<ScanLoginPoll>(queue, [&]() { return c.poll(pending, device()); });
    }
    // Resolves a typed code as a signed-in phone. The credentials carry the raw secret bytes in a
    // string, whereas the phone script gets them as hex.
    Outcome<PairingCodeResolution> resolve(const std::string& code,
                                           const std::string& token = "phone-token") {
        PairingCodeClient client(Credentials{token, std::string(secret.begin(), secret.end()), server(),
                                             std::string("email"), std::string("phone-device")},
                                 PeltoAPI::defaultSession(), diagnostics);
        return runToEnd<PairingCodeResolution>(queue, [&]() { return client.resolve(code); });
    }

    /// Runs the test phone with the account secret and the phone's token.
    PhoneOutcome phone(std::vector<std::string> arguments, const std::string& token = "phone-token") const {
        std::vector<std::string> all = {"node", phoneScript, "--relay", relay.baseURL(), "--token", token};
        // A phone that refuses is not given the account secret, since it has nothing to hand over.
        if (std::find(arguments.begin(), arguments.end(), "--deny") == arguments.end()) {
            all.push_back("--secret");
            all.push_back(Hex::encode(secret));
        }
        all.insert(all.end(), arguments.begin(), arguments.end());
        // env finds node on the PATH. The 30 second limit keeps a hung script from blocking the
        // whole test run.
        auto outcome =
            BoundedCommandProcess::run("/usr/bin/env", all, std::nullopt, std::chrono::seconds(30));
        EXPECT_FALSE(outcome.timedOut);
        PhoneOutcome result{outcome.exitCode, json::tryParse(outcome.standardOutput).value_or(Json())};
        // Exit code 2 or a negative one is taken to mean that the script itself did not run. Code
        // 1 is an ordinary result that a test may expect, as the scan of an expired request does.
        if (result.exitCode == 2 || result.exitCode < 0)
            ADD_FAILURE() << "the test phone could not run: " << outcome.standardError;
        return result;
    }
    // Moves the relay's clock and not this process's, so a request can expire without waiting. A
    // call with 121s posts {"advanceMs":121000}.
    void advanceRelayClock(std::chrono::milliseconds by) const {
        relay.request("POST", "/__auth/clock", R"({"advanceMs":)" + std::to_string(by.count()) + "}");
    }

    LocalRelay relay;
    MainQueue queue;
    // Has to stay above diagnostics, whose file path is built from it: members are initialised in
    // the order they are declared.
    zentrova::testing::TempDir dir;
    // Mutable because computer() is const and still passes it to the client.
    mutable PeltoDiagnostics diagnostics{dir / "diagnostics.json"};
    // New random bytes for each test. The computer's client is never given them, so finding them
    // in its answer shows that they came through the relay.
    const Bytes secret = SecureRandom::bytes(32);
    std::string phoneScript;
};

} // namespace

TEST_F(DeviceLoginIntegrationTest, ThePhoneApprovesTheQRCodeAndTheComputerOpensItsSecret) {
    // Taken before the request so that the expiry can be bounded from both sides: 120 seconds of
    // life, with one second of slack each way.
    auto before = std::chrono::system_clock::now();
    auto pending = begin();
    ASSERT_TRUE(pending.code);
    EXPECT_EQ(pending.code->size(), 6u);
    EXPECT_GE(pending.expiresAt, before + 119s);
    EXPECT_LE(pending.expiresAt, std::chrono::system_clock::now() + 121s);
    auto qr = pending.qrURL();
    // The QR code holds the computer's public key alone. The six-character code is a separate way
    // to the same request.
    EXPECT_EQ(qr, "pelto://terminal?" +
                      Base64Coding::encode(pending.keyPair.publicKey, Base64Variant::base64url));

    // Polling before the phone has answered leaves the request open, so the poll after the
    // approval can still collect the answer.
    EXPECT_EQ(*poll(pending).value, ScanLoginPoll::requested());
    auto approval = phone({"--qr", qr});
    ASSERT_EQ(approval.exitCode, 0) << approval.output;

    auto answer = poll(pending);
    ASSERT_FALSE(answer.error);
    ASSERT_TRUE(answer.value->isAuthorized());
    EXPECT_EQ(answer.value->secret()->data(), secret);
    EXPECT_TRUE(answer.value->token().starts_with("mac-"));
    // The answer is handed out once.
    EXPECT_EQ(poll(pending).errorAs<ScanLoginError>(), ScanLoginError(ScanLoginError::Code::requestConsumed));

    // The computer's requests carry neither a token nor the relay client's epoch.
    const auto journal = json::parse(relay.journal());
    // Only the two paths a computer signs in through are looked at, because requests made with the
    // phone's token do carry Authorization. Each header is a pair of name and value.
    for (const auto& request : journal["requests"]) {
        if (request["path"] != "/v1/auth/request" && request["path"] != "/v1/pairing/codes")
            continue;
        for (const auto& field : request["headers"]) {
            EXPECT_NE(field[0], "Authorization");
            EXPECT_NE(field[0], "X-Zentrova-Epoch");
        }
    }
}

TEST_F(DeviceLoginIntegrationTest, APhoneOfThisKitApprovesThroughTheTypedPairingCode) {
    auto pending = begin();
    ASSERT_TRUE(pending.code);
    // Blanks and a line break around the code, as a paste might bring, must not matter. The
    // resolution returns the bare code.
    auto resolved = resolve("  " + *pending.code + " \n");
    ASSERT_FALSE(resolved.error);
    EXPECT_EQ(resolved.value->code, *pending.code);
    // The code leads to the same key that the QR code shows, so approving through either one
    // answers the same request.
    EXPECT_EQ(resolved.value->publicKey, pending.keyPair.publicKey);

    AccountKeys keys(secret);
    PeltoAPI api(Credentials{"phone-token", std::string(secret.begin(), secret.end()), server(), {}, {}},
                 PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    // The approval needs nothing from the computer but the public key just resolved. keys and api
    // are locals outside the lambda, so they live until runToEnd returns.
    auto approved = runToEnd<SuccessResponse>(queue, [&]() {
        return TerminalPairing::approve(TerminalPairingRequest{resolved.value->publicKey}, keys, api);
    });
    ASSERT_FALSE(approved.error);
    EXPECT_EQ(approved.value->success, true);

    auto answer = poll(pending);
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(answer.value->secret()->data(), secret);

    // The independent phone types the code too, and finds it answered already.
    auto second = begin();
    auto typed = phone({"--code", " " + *second.code + "\n"});
    EXPECT_EQ(typed.exitCode, 0) << typed.output;
    EXPECT_EQ(poll(second).value->secret()->data(), secret);
}

TEST_F(DeviceLoginIntegrationTest, ExpiredAndRefusedRequests) {
    auto pending = begin();
    // One second past the 120 second lifetime. The poll, the typed code and the scan below each
    // report the same expiry in their own way: requestConsumed, expired and status 410.
    advanceRelayClock(121s);
    EXPECT_EQ(poll(pending).errorAs<ScanLoginError>(), ScanLoginError(ScanLoginError::Code::requestConsumed));
    EXPECT_EQ(resolve(*pending.code).errorAs<PairingCodeError>(),
              PairingCodeError(PairingCodeError::Code::expired));
    auto late = phone({"--qr", pending.qrURL()});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_EQ(late.lastStatus(), 410);

    // Begun after the clock was moved, so this request's lifetime starts at the relay's new time
    // and it can still be answered.
    auto refused = begin();
    EXPECT_EQ(phone({"--qr", refused.qrURL(), "--deny"}).exitCode, 0);
    EXPECT_EQ(poll(refused).errorAs<ScanLoginError>(), ScanLoginError(ScanLoginError::Code::deviceInvalid));
    // A refusal is final: scanning the same code again to approve it gets a conflict, 409.
    EXPECT_EQ(phone({"--qr", refused.qrURL()}).lastStatus(), 409);

    const std::string unknown = *pending.code != "000000" && *refused.code != "000000" ? "000000" : "000001";
    EXPECT_EQ(resolve(unknown).errorAs<PairingCodeError>(),
              PairingCodeError(PairingCodeError::Code::invalidCode));
    // The fault now lies with the caller's token and not with the code, so the server's status and
    // error name come through as an http error.
    relay.setTokenState("revoked-phone", "revoked");
    EXPECT_EQ(resolve(*refused.code, "revoked-phone").errorAs<PairingCodeError>(),
              PairingCodeError::http(401, std::string("device_revoked")));
}

TEST_F(DeviceLoginIntegrationTest, TheAppleAccountClientOverTheWire) {
    // These canned answers have to be in place before the client calls. The first two match on
    // method and path, the third on the path alone.
    relay.addFault(
        R"({"match":{"method":"GET","path":"/v1/kx/apple/nonce"},"status":200,"json":{"nonce":"n-9"}})");
    relay.addFault(
        R"({"match":{"method":"DELETE","path":"/v1/kx/account"},"status":200,"json":{"appleRevoked":true}})");
    relay.addFault(
        R"({"match":{"path":"/v1/kx/apple/link"},"status":403,"json":{"error":"apple_reauth_required"}})");
    HTTPAppleAccountClient client(server(), PeltoAPI::defaultSession());
    EXPECT_EQ(runToEnd<std::string>(queue, [&]() { return client.nonce(); }).value, "n-9");
    auto deleted = runToEnd<AppleServerDeleteResult>(queue, [&]() {
        return client.deleteAccount("bearer-d", AppleAuthorization{"id-tok", std::nullopt},
                                    std::string("n-9"));
    });
    EXPECT_EQ(deleted.value, AppleServerDeleteResult{true});
    auto linked = runToEnd<AppleLinkOutcome>(queue, [&]() {
        return client.link(AppleAuthorization{"id-tok", std::nullopt}, "n-9", "bearer-l");
    });
    EXPECT_EQ(linked.errorAs<AppleAccountError>(),
              AppleAccountError(AppleAccountError::Code::appleReauthRequired));

    // The journal lists the requests in the order they arrived, so index 1 is the deletion.
    // Exactly three entries also shows that the 403 was not tried again.
    auto requests = json::parse(relay.journal())["requests"];
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1]["method"], "DELETE");
    // The journal keeps the body as text, hence the second parse. The absent second value of
    // AppleAuthorization must leave no member behind, not even a null one.
    EXPECT_EQ(json::parse(requests[1]["body"].get<std::string>()),
              Json({{"identityToken", "id-tok"}, {"nonce", "n-9"}}));
    bool sawBearer = false;
    for (const auto& field : requests[1]["headers"])
        sawBearer = sawBearer || (field[0] == "Authorization" && field[1] == "Bearer bearer-d");
    EXPECT_TRUE(sawBearer);
}

TEST_F(DeviceLoginIntegrationTest, AComputerThePhoneSignsInIsADeviceOfThePhonesAccount) {
    AccountClient accounts(server(), PeltoAPI::defaultSession(), diagnostics);
    // The account is created with the fixture's secret, the same one the phone script hands to the
    // computer.
    const auto made = relay.request("POST", "/__account/accounts",
                                    Json{{"email", "bo@example.com"},
                                         {"password", "a long passphrase"},
                                         {"secret", Base64Coding::encode(secret)}}
                                        .dump());
    ASSERT_EQ(made.status, 200) << made.body;
    // This login registers the phone as a device under the name given here and yields the token
    // the second case uses, so it has to come before the table.
    auto emailPhone = runToEnd<LoginResult>(queue, [&]() {
        return accounts.login("bo@example.com", "a long passphrase",
                              DeviceDescriptor("phone-1", DeviceDescriptor::Kind::phone, "Bo's phone", {}));
    });
    ASSERT_FALSE(emailPhone.error);

    struct Case {
        const char* name;
        std::string phoneToken;
        std::string phoneName;
    };
    // The same steps must work for a token the account login issued and for one it did not. The
    // name is what the device list should show for the phone.
    const Case cases[] = {
        {"a phone with any bearer token", "phone-token", "Phone"},
        {"a phone signed in with its address", emailPhone.value->token, "Bo's phone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pending = begin();
        ASSERT_EQ(phone({"--qr", pending.qrURL()}, c.phoneToken).exitCode, 0);
        auto answer = poll(pending);
        ASSERT_FALSE(answer.error);
        const auto token = answer.value->token();

        auto profile = runToEnd<AccountProfile>(queue, [&]() { return accounts.me(token); });
        ASSERT_FALSE(profile.error);
        ASSERT_TRUE(profile.value->deviceId);
        auto listed = runToEnd<std::vector<AccountDevice>>(queue, [&]() { return accounts.devices(token); });
        ASSERT_FALSE(listed.error);
        // The computer and the phone that approved it, nothing else. The assertion also guards the
        // two indexes below.
        ASSERT_EQ(listed.value->size(), 2u);
        // The list's order is not relied on: current marks the device whose token asked. If
        // neither entry were marked, the second would be taken as own, and the id check below
        // would catch a wrong choice.
        const auto& own = (*listed.value)[0].current ? (*listed.value)[0] : (*listed.value)[1];
        const auto& other = (*listed.value)[0].current ? (*listed.value)[1] : (*listed.value)[0];
        EXPECT_EQ(own.id, *profile.value->deviceId);
        // The name and kind come from the descriptor the computer sent with its own requests. The
        // phone script is never told them.
        EXPECT_EQ(own.name, std::optional<std::string>("Build machine"));
        EXPECT_EQ(own.kind, std::optional<std::string>("mac_app"));
        EXPECT_EQ(other.name, std::optional<std::string>(c.phoneName));
        EXPECT_EQ(other.kind, std::optional<std::string>("phone"));

        // The phone's own token sees the computer, and the computer's sign-out ends its token alone.
        auto fromPhone =
            runToEnd<std::vector<AccountDevice>>(queue, [&]() { return accounts.devices(c.phoneToken); });
        ASSERT_FALSE(fromPhone.error);
        EXPECT_EQ(fromPhone.value->size(), 2u);
        // The wrapper gives runToEnd a bool to carry, so only the error matters.
        EXPECT_FALSE(runToEnd<bool>(queue, [&]() -> Async<bool> {
                         co_await accounts.logout(token);
                         co_return true;
                     }).error);
        EXPECT_EQ(
            runToEnd<AccountProfile>(queue, [&]() { return accounts.me(token); }).errorAs<AccountError>(),
            AccountError(AccountError::Code::deviceRevoked));
        auto left =
            runToEnd<std::vector<AccountDevice>>(queue, [&]() { return accounts.devices(c.phoneToken); });
        ASSERT_FALSE(left.error);
        // Only the phone remains, and its token still works after the computer signed out.
        ASSERT_EQ(left.value->size(), 1u);

        // Signed in again, the computer is revoked from the phone's list.
        auto again = begin();
        ASSERT_EQ(phone({"--qr", again.qrURL()}, c.phoneToken).exitCode, 0);
        const auto second = poll(again).value->token();
        auto relisted = runToEnd<AccountProfile>(queue, [&]() { return accounts.me(second); });
        ASSERT_FALSE(relisted.error);
        ASSERT_TRUE(relisted.value->deviceId);
        EXPECT_FALSE(runToEnd<bool>(queue, [&]() -> Async<bool> {
                         // Called with the phone's token and the computer's device id, so one
                         // device ends the other's access. The computer's next call must fail just
                         // as it did after its own sign-out.
                         co_await accounts.revokeDevice(c.phoneToken, *relisted.value->deviceId);
                         co_return true;
                     }).error);
        EXPECT_EQ(
            runToEnd<AccountProfile>(queue, [&]() { return accounts.me(second); }).errorAs<AccountError>(),
            AccountError(AccountError::Code::deviceRevoked));
    }
}
