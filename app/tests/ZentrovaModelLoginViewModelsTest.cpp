// The login screens' models the central model builds: their preparation, a reported login stored,
// and the secret of a QR login that arrives after the model went wiped.

#include "app/Account/KeychainAccountSecretStore.hpp"
#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/AppMain/AccountModelFactories.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Auth/KeychainDeviceIDStorage.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;

namespace {

struct FakeLogin final : LoginViewModel {};
struct FakeScanLogin final : ScanLoginViewModel {};

kit::Credentials credentials() {
    kit::Credentials c;
    c.token = "tok-login";
    c.secret = std::string(32, 's');
    c.serverURL = *platform::Url::parse("http://127.0.0.1:1");
    return c;
}

} // namespace

TEST(ZentrovaModelLoginViewModelsTest, AReportedLoginIsStoredWithTheMaskedAddress) {
    std::optional<LoginViewModelPreparation> prepared;
    LoginViewModel::OnSuccess success;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.loginViewModelFactory = [&](LoginViewModelPreparation p, LoginViewModel::OnSuccess s) {
            prepared = std::move(p);
            success = std::move(s);
            return std::make_shared<FakeLogin>();
        };
    });
    std::shared_ptr<LoginViewModel> screen;
    w.onMain([&] { screen = w.model->makeLoginViewModel(); });
    ASSERT_TRUE(screen && prepared && success);
    auto storage =
        std::dynamic_pointer_cast<kit::KeychainDeviceIDStorage>(prepared->deviceIdentity.storage());
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->service(), kit::DeviceIdentity::keychainService);
    EXPECT_EQ(storage->account(), "login-device-id");
    EXPECT_TRUE(prepared->appVersion);

    w.onMain([&] { success(credentials(), "alice@example.com"); });
    w.advance(std::chrono::seconds(1));
    // The secret's save runs off the main queue; the login is stored once it ended.
    EXPECT_TRUE(zentrova::testing::eventually(w.queue(), [&] { return w.model->credentialsExist().peek(); }));
    EXPECT_TRUE(fs::exists(w.data() / "access.key"));
    EXPECT_EQ(w.model->accountEmailMasked().peek(), std::optional<std::string>("a***@example.com"));
    EXPECT_EQ(w.secrets->saves, 1);
}

TEST(ZentrovaModelLoginViewModelsTest, AQRLoginAfterTheModelWentWipesTheSecretAndStoresNothing) {
    ScanLoginViewModel::OnSuccess success;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.scanLoginViewModelFactory = [&](std::shared_ptr<kit::ScanLoginClienting> client,
                                              LoginViewModelPreparation, ScanLoginViewModel::OnSuccess s) {
            EXPECT_TRUE(client);
            success = std::move(s);
            return std::make_shared<FakeScanLogin>();
        };
    });
    w.onMain([&] { EXPECT_TRUE(w.model->makeScanLoginViewModel()); });
    ASSERT_TRUE(success);
    w.model.reset();
    auto secret = std::make_shared<kit::SecureSecret>(platform::bytesOf(std::string(32, 's')));
    w.onMain([&] { success(credentials(), secret, std::string("b***@example.com")); });
    EXPECT_TRUE(secret->isWiped());
    EXPECT_FALSE(fs::exists(w.data() / "access.key"));
}

namespace {

/// Has the model's QR login factory keep the preparation it is handed.
void keepPreparation(ZentrovaModelParts& parts, std::optional<LoginViewModelPreparation>& prepared) {
    parts.scanLoginViewModelFactory = [&prepared](std::shared_ptr<kit::ScanLoginClienting>,
                                                  LoginViewModelPreparation p,
                                                  ScanLoginViewModel::OnSuccess) {
        prepared = std::move(p);
        return std::make_shared<FakeScanLogin>();
    };
}

} // namespace

TEST(ZentrovaModelLoginViewModelsTest, InATestProcessTheLoginsDeviceIdAndSecretStayOutOfTheKeychain) {
    // As the application's composition root builds the model in a test process (the one-machine
    // run): the keychain guard would stop the process at the first keychain read.
    std::optional<LoginViewModelPreparation> prepared;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.accountSecretStore = nullptr;
        installKeychainStores(parts, true);
        keepPreparation(parts, prepared);
    });
    w.onMain([&] { EXPECT_TRUE(w.model->makeScanLoginViewModel()); });
    ASSERT_TRUE(prepared);
    const auto id = prepared->deviceIdentity.deviceID();
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(prepared->deviceIdentity.deviceID(), id) << "one id for the whole run";
    EXPECT_TRUE(w.model->parts().accountSecretStore);

    // Outside a test process both are the keychain's items (nothing is read until they are used).
    ZentrovaModelParts outside;
    installKeychainStores(outside, false);
    EXPECT_TRUE(std::dynamic_pointer_cast<KeychainAccountSecretStore>(outside.accountSecretStore));
    auto deviceID = std::dynamic_pointer_cast<kit::KeychainDeviceIDStorage>(outside.deviceIDStorage);
    ASSERT_TRUE(deviceID);
    EXPECT_EQ(deviceID->service(), kit::DeviceIdentity::keychainService);
    EXPECT_EQ(deviceID->account(), kit::DeviceIdentity::keychainAccount);
}

TEST(ZentrovaModelLoginViewModelsTest, TheQRLoginRunsOnTheModelsMainQueueAndPoolAndWaitsOnItsSleeper) {
    std::optional<LoginViewModelPreparation> prepared;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                 [&](ZentrovaModelParts& parts) { keepPreparation(parts, prepared); });
    w.onMain([&] { EXPECT_TRUE(w.model->makeScanLoginViewModel()); });
    ASSERT_TRUE(prepared);
    const auto& parts = w.model->parts();
    const auto& scheduling = prepared->scheduling;
    ASSERT_TRUE(scheduling.mainExecutor && scheduling.pool);
    EXPECT_TRUE(*scheduling.mainExecutor == *parts.mainExecutor);
    EXPECT_TRUE(*scheduling.pool == *parts.pool);
    EXPECT_EQ(scheduling.sleeper, parts.sleeper);
}

TEST(ZentrovaModelLoginViewModelsTest, MaskedKeepsTheFirstCharacterAndTheDomain) {
    const std::pair<std::string, std::string> cases[] = {
        {"alice@example.com", "a***@example.com"},
        {"a@b.io", "a***@b.io"},
        {"@b.io", "***"},
        {"no-at-sign", "***"},
        {"", "***"},
        {"张三@例子.cn", "张***@例子.cn"},
    };
    for (const auto& [email, expected] : cases)
        EXPECT_EQ(LoginViewModel::masked(email), expected) << email;
}

TEST(ZentrovaModelLoginViewModelsTest, EveryChangeOfALoginScreensStateReachesTheCentralModelsObservers) {
    // The windows follow the central model only: a QR login's failure that came after its code showed
    // (a phone that refused) stayed off the screen until something else changed.
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.loginViewModelFactory = [](LoginViewModelPreparation, LoginViewModel::OnSuccess) {
            return std::make_shared<FakeLogin>();
        };
        parts.scanLoginViewModelFactory = [](std::shared_ptr<kit::ScanLoginClienting>,
                                             LoginViewModelPreparation, ScanLoginViewModel::OnSuccess) {
            return std::make_shared<FakeScanLogin>();
        };
    });
    int changes = 0;
    std::shared_ptr<LoginViewModel> login;
    std::shared_ptr<ScanLoginViewModel> scan;
    w.onMain([&] {
        w.model->observation().observe([&] { ++changes; });
        login = w.model->makeLoginViewModel();
        scan = w.model->makeScanLoginViewModel();
    });
    ASSERT_TRUE(login && scan);
    const int before = changes;
    w.onMain([&] {
        scan->errorMessage.set(std::string("refused"));
        scan->phase.set(ScanLoginViewModel::Phase::failed);
        scan->phase.set(ScanLoginViewModel::Phase::failed); // no change, no notice
        login->email.set("a@b.io");
    });
    EXPECT_EQ(changes - before, 3);

    // A screen that outlives the central model changes without reaching it.
    w.model.reset();
    w.onMain([&] { scan->phase.set(ScanLoginViewModel::Phase::idle); });
}
