// The login models end to end against the local relay's account service and QR login: a password
// login, a reset with the e-mailed code read through the service's hook, every scripted service
// failure as the form shows it, and a QR login that the independent test phone approves, after which
// the devices page lists the account's devices.

#include "app/Account/DevicesModel.hpp"
#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Auth/ScanLoginClient.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace account_relay_test {

using namespace zentrova;
using namespace zentrova::app;
using Code = kit::AccountError::Code;

// The address is repeated in its encoded form in the reset test's codes request, so a change here
// has to be made there too.
const std::string email = "alice@example.com";
const std::string password = "correct horse battery";
// World registers these 32 bytes in Base64, while the login is expected to hand them back decoded,
// as a string holding the same raw bytes.
const platform::Bytes accountSecret(32, 0x42);

// The order of the members matters: server is parsed from the relay's address and api is built on
// server. Members go in reverse order, so World lets go of the model before the successes that its
// callback writes to. That callback holds this, so a World must stay where it was made.
struct World {
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    platform::Url server = *platform::Url::parse(relay.baseURL());
    std::shared_ptr<kit::AccountClient> api = std::make_shared<kit::AccountClient>(
        server, kit::PeltoAPI::defaultSession(), kit::PeltoDiagnostics::shared());
    std::vector<std::pair<kit::Credentials, std::string>> successes;
    std::shared_ptr<LoginViewModel> model;

    World() {
        // The account is made before the model, since every later sign-in needs it. The check
        // below is an EXPECT because GoogleTest's ASSERT macros return from the function and
        // cannot be used in a constructor; a failure here is reported, but the test body still
        // runs.
        const auto made = relay.request("POST", "/__account/accounts",
                                        platform::Json{{"email", email},
                                                       {"password", password},
                                                       {"secret", kit::Base64Coding::encode(accountSecret)}}
                                            .dump());
        EXPECT_EQ(made.status, 200) << made.body;
        model = std::make_shared<LoginViewModel>(
            api, server, kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()),
            "Relay Computer", "1.0",
            [this](const kit::Credentials& c, const std::string& e) { successes.emplace_back(c, e); });
    }
    // Takes a pointer to one of the model's request methods, so that one helper serves login,
    // sendResetCode and submitNewPassword. The lambda is a coroutine that reaches request and this
    // through its captures, so the lambda must outlive it; that holds as long as runToCompletion
    // comes back only once the coroutine has ended.
    void run(platform::Async<void> (LoginViewModel::*request)()) {
        platform::runToCompletion(queue,
                                  [&]() -> platform::Async<void> { co_await (model.get()->*request)(); });
    }
    void signIn(const std::string& typed) {
        // The spaces are deliberate: the first test expects the success callback to get the
        // address without them, so the model has to trim what was typed.
        model->email.set(" " + email + " ");
        // Typed anew for every attempt, because the model is expected to empty the field after a
        // success and after a failure alike.
        model->password.set(typed);
        run(&LoginViewModel::login);
    }
};

TEST(AccountModelsRelayIntegrationTest, APasswordLoginAndAResetSignInAtTheService) {
    World w;
    w.signIn(password);
    ASSERT_EQ(w.successes.size(), 1u) << w.model->errorMessage.peek().value_or("");
    EXPECT_EQ(w.successes[0].second, email);
    EXPECT_FALSE(w.successes[0].first.token.empty());
    EXPECT_EQ(w.successes[0].first.secret, std::string(accountSecret.begin(), accountSecret.end()));
    EXPECT_EQ(w.successes[0].first.loginMethod, "email");
    EXPECT_EQ(w.model->password.peek(), "");

    // The reset has its own address field, filled here without spaces; the field used by signIn
    // plays no part in it.
    w.model->resetEmail.set(email);
    w.run(&LoginViewModel::sendResetCode);
    ASSERT_EQ(w.model->resetStep.peek(), LoginViewModel::ResetStep::code)
        << w.model->errorMessage.peek().value_or("");
    // The hook hands out the code that a user would read in the e-mail. %40 is the encoded @ of
    // the address.
    const auto sent = w.relay.request("GET", "/__account/codes?email=alice%40example.com");
    ASSERT_EQ(sent.status, 200) << sent.body;
    const auto code = platform::Json::parse(sent.body).at("code").get<std::string>();
    w.model->resetCode.set(code);
    ASSERT_TRUE(w.model->canConfirmCode());
    // The test moves the form on by itself and runs no request of the model between sendResetCode
    // and submitNewPassword.
    w.model->resetStep.set(LoginViewModel::ResetStep::newPassword);
    w.model->newPassword.set("a brand new passphrase");
    w.run(&LoginViewModel::submitNewPassword);
    // The second entry comes from the reset itself: submitNewPassword signs in without another
    // call of signIn.
    ASSERT_EQ(w.successes.size(), 2u) << w.model->errorMessage.peek().value_or("");
    EXPECT_EQ(w.model->resetStep.peek(), LoginViewModel::ResetStep::idle);

    // The old password must now be refused. As that attempt adds no success, the new password's
    // sign-in below brings the count from 2 to exactly 3.
    w.signIn(password);
    EXPECT_EQ(w.model->errorMessage.peek(),
              kit::AccountSession::message(kit::AccountError(Code::invalidCredentials)));
    w.signIn("a brand new passphrase");
    EXPECT_EQ(w.successes.size(), 3u);
}

TEST(AccountModelsRelayIntegrationTest, EveryServiceFailureShowsItsLine) {
    struct Case {
        int status;
        platform::Json body;
        // Compared only through its message, so two errors that share a text would not be told
        // apart here.
        kit::AccountError error;
    };
    // Several cases share a status, such as 400 for code_invalid, weak_password and email_invalid,
    // so the status alone cannot pick the line: the error name in the body has to. The last two
    // are the fallbacks: an unlisted name keeps its status and name in unknown(500, "boom"), and a
    // 200 whose body is not a login answer becomes invalidResponse.
    const Case cases[] = {
        {429, {{"error", "rate_limited"}}, kit::AccountError::rateLimited(std::nullopt)},
        {401, {{"error", "invalid_credentials"}}, kit::AccountError(Code::invalidCredentials)},
        {400, {{"error", "code_invalid"}}, kit::AccountError(Code::codeInvalid)},
        {400, {{"error", "weak_password"}}, kit::AccountError(Code::weakPassword)},
        {400, {{"error", "email_invalid"}}, kit::AccountError(Code::emailInvalid)},
        {404, {{"error", "apple_not_registered"}}, kit::AccountError(Code::appleNotRegistered)},
        {403, {{"error", "apple_rejected"}}, kit::AccountError(Code::appleRejected)},
        {400, {{"error", "bad_secret"}}, kit::AccountError(Code::badSecret)},
        {409, {{"error", "account_exists"}}, kit::AccountError(Code::accountExists)},
        {409, {{"error", "already_migrated"}}, kit::AccountError(Code::alreadyMigrated)},
        {409, {{"error", "too_many_devices"}}, kit::AccountError(Code::tooManyDevices)},
        {503, {{"error", "unavailable"}}, kit::AccountError(Code::unavailable)},
        {401, {{"error", "device_revoked"}}, kit::AccountError(Code::deviceRevoked)},
        {401, {{"error", "no_password"}}, kit::AccountError(Code::noPassword)},
        {404, {{"error", "not_found"}}, kit::AccountError(Code::notFound)},
        {500, {{"error", "boom"}}, kit::AccountError::unknown(500, "boom")},
        {200, {{"unexpected", true}}, kit::AccountError(Code::invalidResponse)},
    };
    World w;
    for (const auto& c : cases) {
        // Each pass queues one failure for the login route and makes one sign-in that uses it up,
        // so the cases do not run into each other.
        const auto queued = w.relay.request(
            "POST", "/__account/fail",
            platform::Json{{"route", "POST login"}, {"status", c.status}, {"body", c.body}}.dump());
        ASSERT_EQ(queued.status, 200) << queued.body;
        // The password is the right one, so the error shown can only come from the scripted
        // answer.
        w.signIn(password);
        EXPECT_EQ(w.model->errorMessage.peek(), kit::AccountSession::message(c.error)) << c.body.dump();
        EXPECT_EQ(w.model->password.peek(), "");
    }
    // This covers the scripted 200 too: a good status with an unusable body must not count as a
    // login.
    EXPECT_TRUE(w.successes.empty());
    w.signIn(password);
    EXPECT_EQ(w.successes.size(), 1u) << "the scripted failures are used up";
}

TEST(AccountModelsRelayIntegrationTest, ThePhoneApprovesAQRLogin) {
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    zentrova::testing::TempDir dir;
    kit::PeltoDiagnostics diagnostics(dir / "diagnostics.json");
    const auto server = *platform::Url::parse(relay.baseURL());
    struct Success {
        kit::Credentials credentials;
        std::shared_ptr<kit::SecureSecret> secret;
        std::optional<std::string> maskedEmail;
    };
    // Stays empty until the callback runs, which is how the wait further down knows that the login
    // is complete. It is declared before the model because the callback writes to it by reference.
    std::optional<Success> success;
    const auto accounts =
        std::make_shared<kit::AccountClient>(server, kit::PeltoAPI::defaultSession(), diagnostics);
    auto model = std::make_shared<ScanLoginViewModel>(
        std::make_shared<kit::ScanLoginClient>(server, kit::PeltoAPI::defaultSession(), diagnostics),
        accounts, server, kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()),
        "Relay Computer", "1.0",
        [&](const kit::Credentials& c, std::shared_ptr<kit::SecureSecret> s,
            const std::optional<std::string>& m) {
            success = Success{c, std::move(s), m};
        },
        LoginScheduling{queue.executor(), platform::Runtime::pool(), testsupport::systemSleeper()});
    model->pollInterval.set(std::chrono::milliseconds(200));
    model->start();
    // Waits for any phase other than idle and loading, not for ready alone, so a failed start ends
    // the wait at once and the next assertion prints its error.
    ASSERT_TRUE(queue.runUntil([&] {
        return model->phase.peek() != ScanLoginViewModel::Phase::loading &&
               model->phase.peek() != ScanLoginViewModel::Phase::idle;
    }));
    ASSERT_EQ(model->phase.peek(), ScanLoginViewModel::Phase::ready)
        << model->errorMessage.peek().value_or("");
    ASSERT_TRUE(model->qrURL.peek());

    // Unlike accountSecret in its bytes, and known only to the phone script, so finding it in the
    // credentials shows that it came over through the QR login.
    const platform::Bytes phoneSecret(32, 0x7e);
    const auto phoneScript = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
    auto phone = platform::BoundedCommandProcess::run(
        "/usr/bin/env",
        {"node", phoneScript.string(), "--relay", relay.baseURL(), "--token", "phone-token", "--secret",
         platform::Hex::encode(phoneSecret), "--qr", *model->qrURL.peek()},
        std::nullopt, std::chrono::seconds(30));
    ASSERT_EQ(phone.exitCode, 0) << phone.standardOutput << phone.standardError;

    // The phone script has already ended by now; running the queue again lets the model's polling
    // pick up the approval. It has to be an ASSERT, as success is dereferenced from here on.
    ASSERT_TRUE(queue.runUntil([&] { return success.has_value(); }, std::chrono::seconds(20)))
        << model->errorMessage.peek().value_or("");
    EXPECT_EQ(model->phase.peek(), ScanLoginViewModel::Phase::succeeded);
    EXPECT_EQ(success->credentials.loginMethod, "scan");
    EXPECT_EQ(success->credentials.secret, std::string(phoneSecret.begin(), phoneSecret.end()));
    EXPECT_FALSE(success->credentials.token.empty());
    // The computer is a device of the phone's account: a profile without an address, with its id.
    EXPECT_EQ(success->maskedEmail, std::nullopt);
    ASSERT_TRUE(success->credentials.deviceID);
    ASSERT_TRUE(success->secret);
    EXPECT_EQ(success->secret->data(), phoneSecret);
    // Only after the comparison above, which needs the bytes; the devices part below uses just the
    // token and the device id.
    success->secret->wipe();

    // The settings' devices page lists both devices and keeps the computer signed in.
    int revocations = 0;
    auto devices = DevicesModel::make(
        accounts, [token = success->credentials.token]() -> std::optional<std::string> { return token; });
    // Set before the first request, so that a sign-out caused by either request below would be
    // counted.
    devices->setOnRevoked([&] { ++revocations; });
    platform::runToCompletion(queue, [&] { return devices->refreshCapability(); });
    ASSERT_TRUE(devices->capabilityOn.peek());
    platform::runToCompletion(queue, [&] { return devices->load(); });
    EXPECT_EQ(revocations, 0);
    EXPECT_EQ(devices->errorText.peek(), std::nullopt);
    ASSERT_EQ(devices->rows.peek().size(), 2u);
    // The computer's own row is expected first, although the phone's account existed before it.
    EXPECT_EQ(devices->rows.peek()[0].id, *success->credentials.deviceID);
    EXPECT_TRUE(devices->rows.peek()[0].current);
    EXPECT_EQ(devices->rows.peek()[0].name, "Relay Computer");
    EXPECT_EQ(devices->rows.peek()[1].kind, std::optional<std::string>("phone"));
}

TEST(AccountModelsRelayIntegrationTest, TheDevicesModelListsAndSignsOutTheAccountsDevices) {
    World w;
    // Logs in through the client instead of the view model, so that the test chooses each device's
    // id, kind and name; w.successes stays empty here.
    auto signIn = [&](std::string id, kit::DeviceDescriptor::Kind kind, std::string name) {
        kit::LoginResult result;
        platform::runToCompletion(w.queue, [&]() -> platform::Async<void> {
            result = co_await w.api->login(email, password, kit::DeviceDescriptor(id, kind, name, "1.0"));
        });
        return result;
    };
    const auto phone =
        signIn("0190a1b2-0000-7000-8000-0000000000a1", kit::DeviceDescriptor::Kind::phone, "Phone");
    const auto mac =
        signIn("0190a1b2-0000-7000-8000-0000000000b2", kit::DeviceDescriptor::Kind::macApp, "Mac");
    std::optional<std::string> token = mac.token;
    int revocations = 0;
    // The token is the one from the second login, which makes the Mac the current device and the
    // phone the other one.
    auto devices = DevicesModel::make(w.api, [&] { return token; });
    devices->setOnRevoked([&] { ++revocations; });
    auto run = [&](std::function<platform::Async<void>()> body) { platform::runToCompletion(w.queue, body); };

    run([&] { return devices->refreshCapability(); });
    ASSERT_TRUE(devices->capabilityOn.peek());
    run([&] { return devices->load(); });
    ASSERT_EQ(devices->rows.peek().size(), 2u) << devices->errorText.peek().value_or("");
    // A copy, not a reference: the rows change with the revocation below, and this row is still
    // needed afterwards.
    const auto own = devices->rows.peek()[0];
    EXPECT_EQ(own.id, mac.deviceId);
    EXPECT_TRUE(own.current);
    EXPECT_EQ(own.detail, AppResources::tr("此设备"));
    EXPECT_EQ(own.kind, std::optional<std::string>("mac_app"));
    const auto other = devices->rows.peek()[1];
    EXPECT_EQ(other.id, phone.deviceId);
    EXPECT_EQ(other.name, "Phone");
    EXPECT_FALSE(other.current);

    // Signing out another device drops its row, from 2 to 1, and must not trigger the callback
    // that signs out this computer.
    run([&] { return devices->revoke(other); });
    ASSERT_EQ(devices->rows.peek().size(), 1u) << devices->errorText.peek().value_or("");
    EXPECT_EQ(revocations, 0);
    // Revoking the own device reports through the callback instead, and its row stays in the list.
    run([&] { return devices->revoke(own); });
    EXPECT_EQ(revocations, 1);
    EXPECT_EQ(devices->rows.peek().size(), 1u);

    // The revoked token: the next load signs this computer out, with no error line.
    run([&] { return devices->load(); });
    // The token variable was never cleared, so load still sends the revoked token. Its refusal
    // calls the callback again: one call from revoke and one from load make 2.
    EXPECT_EQ(revocations, 2);
    EXPECT_EQ(devices->errorText.peek(), std::nullopt);
    // The loading flag has to be reset on this early way out as well.
    EXPECT_FALSE(devices->isLoading.peek());
}

} // namespace account_relay_test
