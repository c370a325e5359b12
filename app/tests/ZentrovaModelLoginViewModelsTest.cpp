// The login screens' models the central model builds: their preparation, a reported login stored,
// the secret of a QR login that arrives after the model went wiped, and one QR sign-in request at a
// time for every sheet.

#include "app/Account/KeychainAccountSecretStore.hpp"
#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/AppMain/AccountModelFactories.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Auth/KeychainDeviceIDStorage.hpp"
#include "kit/Auth/ScanLoginClienting.hpp"
#include "kit/Auth/ScanLoginPending.hpp"
#include "kit/Auth/ScanLoginPoll.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "testing/Eventually.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <set>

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

namespace {

/// The relay's side of QR logins: every request gets the next code; a poll of a request whose code
/// the phone approved answers with a token and a secret.
struct ApprovingRelay final : kit::ScanLoginClienting {
    mutable int begun = 0;
    mutable std::vector<std::string> polledCodes;
    std::set<std::string> approved;

    platform::Async<kit::ScanLoginPending> begin(kit::DeviceDescriptor) const override {
        ++begun;
        kit::ScanLoginPending pending;
        pending.keyPair.publicKey = platform::Bytes(32, static_cast<std::uint8_t>(begun));
        pending.keyPair.secretKey = platform::Bytes(32, 0);
        pending.code = "CODE-" + std::to_string(begun);
        pending.expiresAt = std::chrono::system_clock::now() + std::chrono::hours(1);
        co_return pending;
    }
    platform::Async<kit::ScanLoginPoll> poll(kit::ScanLoginPending pending,
                                             kit::DeviceDescriptor) const override {
        polledCodes.push_back(*pending.code);
        if (!approved.count(*pending.code))
            co_return kit::ScanLoginPoll::requested();
        co_return kit::ScanLoginPoll::authorized("tok-" + *pending.code,
                                                 kit::SecureSecret(platform::bytesOf(std::string(32, 'q'))));
    }
};

/// An account service without profiles: a QR login is stored without its masked address.
struct NoProfileAPI final : zentrova::testing::UnscriptedAccountAPI {
    platform::Async<kit::AccountProfile> me(std::string) override {
        throw kit::AccountError::network(-1009);
        co_return kit::AccountProfile{};
    }
};

} // namespace

TEST(ZentrovaModelLoginViewModelsTest, EverySheetSharesTheOneRequestUnderWayAndAnEndedOneNeverSignsIn) {
    // The tray panel's sheet and the fallback window's (a second start) each ask the central model
    // for a scan login: two requests at the relay stayed approvable after the first signed in.
    auto relay = std::make_shared<ApprovingRelay>();
    int built = 0;
    LoginViewModel::OnSuccess passwordLogin;
    ModelWorld w(std::make_shared<NoProfileAPI>(), *platform::Url::parse("http://127.0.0.1:1"),
                 [&](ZentrovaModelParts& parts) {
                     parts.deviceIDStorage = std::make_shared<kit::InMemoryDeviceIDStorage>();
                     parts.loginViewModelFactory = [&](LoginViewModelPreparation,
                                                       LoginViewModel::OnSuccess s) {
                         passwordLogin = std::move(s);
                         return std::make_shared<FakeLogin>();
                     };
                     parts.scanLoginViewModelFactory = [&](std::shared_ptr<kit::ScanLoginClienting>,
                                                           LoginViewModelPreparation p,
                                                           ScanLoginViewModel::OnSuccess s) {
                         ++built;
                         auto made = ScanLoginViewModel::make(relay, std::move(p), std::move(s));
                         made->offload = [](std::function<void()> work) -> platform::Async<bool> {
                             work();
                             co_return true;
                         };
                         return made;
                     };
                 });
    const auto signedIn = [&] { return w.model->credentialsExist().peek(); };

    // Two sheets while one request runs: one model, one code.
    std::shared_ptr<ScanLoginViewModel> panelSheet, windowSheet;
    w.onMain([&] {
        panelSheet = w.model->makeScanLoginViewModel();
        panelSheet->start();
    });
    w.advance(std::chrono::seconds(1));
    w.onMain([&] {
        windowSheet = w.model->makeScanLoginViewModel();
        windowSheet->start();
    });
    w.advance(std::chrono::seconds(1));
    ASSERT_TRUE(panelSheet && windowSheet);
    EXPECT_EQ(windowSheet.get(), panelSheet.get()) << "the window's sheet shows the request under way";
    EXPECT_EQ(built, 1);
    EXPECT_EQ(relay->begun, 1);
    EXPECT_EQ(windowSheet->shortCode.peek(), std::optional<std::string>("CODE-1"));

    // The phone approves it: signed in once; the request has ended and no poll asks for it again.
    relay->approved.insert("CODE-1");
    w.advance(std::chrono::seconds(2));
    ASSERT_TRUE(zentrova::testing::eventually(w.queue(), signedIn));
    EXPECT_EQ(w.secrets->saves, 1);
    EXPECT_TRUE(panelSheet->hasEnded());
    EXPECT_FALSE(panelSheet->wantsSheet()) << "no sheet shows a request that signed in";
    w.onMain([&] { panelSheet->start(); });
    const auto polls = relay->polledCodes.size();
    w.advance(std::chrono::seconds(3));
    EXPECT_EQ(relay->polledCodes.size(), polls);
    EXPECT_EQ(w.secrets->saves, 1);

    // Signed out: the next sheet asks for a fresh code, and the old one's approval stays unheard.
    w.onMain([&] { w.model->signOutThisMac(false); });
    w.advance(std::chrono::seconds(15));
    ASSERT_FALSE(signedIn());
    std::shared_ptr<ScanLoginViewModel> afterSignOut;
    w.onMain([&] {
        afterSignOut = w.model->makeScanLoginViewModel();
        afterSignOut->start();
    });
    w.advance(std::chrono::seconds(2));
    ASSERT_TRUE(afterSignOut);
    EXPECT_NE(afterSignOut.get(), panelSheet.get());
    EXPECT_EQ(relay->begun, 2);
    EXPECT_EQ(afterSignOut->shortCode.peek(), std::optional<std::string>("CODE-2"));
    EXPECT_FALSE(signedIn()) << "the old request, approved at the relay, signs nothing in";

    // Its sheet leaves the screen while its pointer lives on (the host keeps what it drew last): the
    // request ends, nobody polls it, and the next sheet asks for a fresh code.
    w.onMain([&] { ScanLoginViewModel::letGo(afterSignOut); });
    EXPECT_TRUE(afterSignOut->hasEnded());
    const auto polled = relay->polledCodes.size();
    w.advance(std::chrono::seconds(3));
    EXPECT_EQ(relay->polledCodes.size(), polled) << "a request polled with no sheet on screen";
    std::shared_ptr<ScanLoginViewModel> shownAgain;
    w.onMain([&] {
        shownAgain = w.model->makeScanLoginViewModel();
        shownAgain->start();
    });
    w.advance(std::chrono::seconds(2));
    ASSERT_TRUE(shownAgain);
    EXPECT_EQ(shownAgain->shortCode.peek(), std::optional<std::string>("CODE-3"));
    relay->approved.insert("CODE-2");
    w.advance(std::chrono::seconds(3));
    EXPECT_FALSE(signedIn()) << "the code of a sheet that went signs nothing in";

    // A password login while that request runs ends it too: its approval afterwards stores nothing.
    w.onMain([&] {
        ASSERT_TRUE(w.model->makeLoginViewModel());
        passwordLogin(credentials(), "alice@example.com");
    });
    w.advance(std::chrono::seconds(1));
    ASSERT_TRUE(zentrova::testing::eventually(w.queue(), signedIn));
    EXPECT_EQ(w.secrets->saves, 2);
    EXPECT_TRUE(shownAgain->hasEnded());
    EXPECT_FALSE(shownAgain->isRunning());
    relay->approved.insert("CODE-3");
    w.advance(std::chrono::seconds(3));
    EXPECT_EQ(w.secrets->saves, 2);
    EXPECT_EQ(w.model->accountEmailMasked().peek(), std::optional<std::string>("a***@example.com"));
}
