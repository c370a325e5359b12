#include "app/Account/DevicesModel.hpp"
#include "app/Account/InMemoryAccountSecretStore.hpp"
#include "app/Account/KeychainAccountSecretStore.hpp"
#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Account/StoredCredentials.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Daemon/PendingRevokeStore.hpp"
#include "app/Daemon/SignOutTeardown.hpp"
#include "app/Inject/Service/TerminalInjectController.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Migration/KeychainGuard.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/ScanLoginClient.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "zentrova/Version.hpp"

#include <algorithm>
#include <utility>

namespace zentrova::app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// What the panel says once the account service refused this computer's token and it signed out.
std::string signedOutElsewhereText() {
    return kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::deviceRevoked));
}

const platform::Logger& accountLog() {
    static const platform::Logger logger(platform::logSubsystem, "account");
    return logger;
}

constexpr const char* emailMaskedKey = "zentrova.account.email_masked";

/// What a failed write tells the user: its own description, else the account service's "unavailable".
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (*e.what() != '\0')
            return e.what();
    } catch (...) {
        // Not a std::exception: the account service's "unavailable" below.
    }
    return kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::unavailable));
}

std::string describe(const std::exception& error) {
    return error.what();
}

} // namespace

platform::Async<void> ZentrovaModel::storeLogin(kit::Credentials credentials,
                                                std::shared_ptr<kit::SecureSecret> scanSecret,
                                                std::optional<std::string> maskedEmail) {
    platform::MainQueue::assertCurrent(modelExecutor());
    auto self = shared_from_this();
    // The secret received by a QR login is wiped on every path, exactly once.
    auto wipeScanSecret = [&scanSecret] {
        if (scanSecret)
            scanSecret->wipe();
        scanSecret.reset();
    };

    if (credentials.secret.size() != 32) {
        errorMessage_.set(
            kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::invalidResponse)));
        wipeScanSecret();
        co_return;
    }
    const bool wasSignedIn = credentialsExist_.peek();
    if (auto changed = onConversationAccountChange_)
        changed();

    // The files and the keychain secret are one step: when the secret cannot be saved, both files get
    // their earlier bytes back, so that no refresh starts the daemon on a half-stored login.
    const auto snapshot = snapshotCredentialFiles();
    std::exception_ptr failure;
    try {
        writeCredentials(credentials);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            auto saving = saveAccountSecret(platform::bytesOf(credentials.secret));
            failure = co_await std::move(saving);
        } catch (...) {
            // Cancelled before the save began: nothing was saved.
            failure = std::current_exception();
        }
        if (failure)
            restoreCredentialFiles(snapshot);
    }
    // A sign-out asked for during the save: carried out now (by the last login whose save ends), over
    // the login's files or the earlier ones, whichever the save left; this login ends there.
    if (auto revoke =
            accountSecretSaves_ == 0 ? std::exchange(signOutAfterSave_, std::nullopt) : std::nullopt;
        revoke) {
        if (failure && !platform::isCancellation(failure))
            errorMessage_.set(describe(failure));
        wipeScanSecret();
        signOutThisMac(*revoke);
        co_return;
    }
    if (failure && platform::isCancellation(failure)) {
        wipeScanSecret();
        std::rethrow_exception(failure);
    }
    if (failure) {
        errorMessage_.set(describe(failure));
        wipeScanSecret();
        co_return;
    }

    // Signed in: a scan login still under way or still on a sheet (opened elsewhere, a password login
    // meanwhile) ends here, so that no approval of its code can sign this computer in later and no
    // sheet of it comes back after a sign-out.
    for (const auto& handedOut : std::exchange(scanLogins_, {}))
        if (auto scan = handedOut.lock())
            scan->end();
    // Signed in again: the word of the last sign-out has done its work.
    if (errorMessage_.peek() == signedOutElsewhereText())
        clearError();
    accountEmailMasked_.set(maskedEmail);
    if (maskedEmail)
        defaults().set(emailMaskedKey, *maskedEmail);
    else
        defaults().remove(emailMaskedKey);
    daemonUserStopped_.set(false);
    // A sign-in from signed out opens on the dashboard: the page shown when this computer was signed
    // out (the devices page, after its own row) is no place to come back to. The devices listed
    // then were the earlier sign-in's.
    if (!wasSignedIn) {
        panelPage_.set(PanelPage(PanelPage::Case::home));
        if (devicesModel_)
            devicesModel_->forgetRows();
    }

    loadCredentials();
    syncUsageCollector();
    syncTerminalMirror();
    refreshHandoffCommand();
    if (auto inject = terminalInject_.peek())
        inject->sync();

    co_await registerLoginItemAutomatically(!wasSignedIn);
    std::optional<std::string> startFailure;
    try {
        co_await startDaemon(true, DaemonStartCause::signIn);
    } catch (const platform::CancellationError&) {
        wipeScanSecret();
        throw;
    } catch (const std::exception& e) {
        startFailure = describe(e);
    }
    if (startFailure)
        errorMessage_.set(AppResources::tr("后台服务启动失败：") + *startFailure);
    wipeScanSecret();
}

platform::Async<std::exception_ptr> ZentrovaModel::saveAccountSecret(std::span<const std::uint8_t> secret) {
    // A keychain may wait for its service to start or for an unlock prompt: the save runs on the
    // blocking pool, and the interface goes on meanwhile. Its outcome is a value, so no exception
    // crosses the wait.
    struct Outcome {
        bool ran = false;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    accountSecretStore();
    std::function<void()> save = [store = parts_.accountSecretStore, outcome,
                                  copy = kit::SecureSecret(secret)] {
        outcome->ran = true;
        try {
            copy.withUnsafeBytes([&](platform::ByteView bytes) { store->save(bytes); });
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    ++accountSecretSaves_;
    std::exception_ptr cancelled;
    try {
        // The wait ends only once the save has ended, even when this task is cancelled meanwhile.
        auto saving = platform::Runtime::runBlocking(std::move(save));
        co_await std::move(saving);
    } catch (...) {
        cancelled = std::current_exception();
    }
    --accountSecretSaves_;
    if (outcome->error)
        co_return outcome->error;
    // Cancelled before the save started: nothing was saved.
    if (!outcome->ran)
        co_return cancelled ? cancelled : std::make_exception_ptr(platform::CancellationError());
    co_return nullptr;
}

void ZentrovaModel::signOutThisMac(bool revokeToken) {
    platform::MainQueue::assertCurrent(modelExecutor());
    // A login's secret is being saved: the sign-out follows the save's outcome (the login carries it
    // out), so that the save can neither leave its secret behind nor undo the sign-out.
    if (accountSecretSaves_ > 0) {
        signOutAfterSave_ = signOutAfterSave_.value_or(false) || revokeToken;
        return;
    }
    auto& teardown = signOutTeardown();
    // A sign-out is already under way.
    if (!credentialsExist_.peek() && teardown.pending() > 0)
        return;

    const auto context =
        UsageAccountContext::load(peltoHomeURL_, serverURL_, false, parts_.accountKeys.get());
    const fs::path accessKey = peltoHomeURL_ / StoredCredentials::fileName;
    const PendingRevokeStore pending(peltoHomeURL_ / "pending-revoke.json");

    std::optional<std::string> token;
    bool tokenListed = false;
    bool tokenAddedHere = false;
    if (revokeToken) {
        std::optional<std::string> text;
        try {
            text = platform::Files::read(accessKey);
        } catch (const std::exception&) {
            // No token to keep for the revoke: the local sign-out goes on, the relay's session only ends
            // later.
            accountLog().error("reading the stored credentials for the revoke failed");
        }
        if (auto stored = text ? StoredCredentials::decode(*text) : std::nullopt;
            stored && !stored->token.empty())
            token = stored->token;
        if (token) {
            const auto before = pending.pendingTokens();
            const bool wasListed = std::find(before.begin(), before.end(), *token) != before.end();
            try {
                pending.add(*token);
                tokenListed = true;
                tokenAddedHere = !wasListed;
            } catch (const std::exception& e) {
                appendActivity(AppResources::tr("无法保存待撤销的设备令牌：") + describe(e));
            }
        }
    }

    try {
        removeCredentialFile(accessKey);
    } catch (const std::exception& e) {
        std::error_code ignored;
        if (fs::symlink_status(accessKey, ignored).type() != fs::file_type::not_found) {
            if (tokenAddedHere)
                pending.remove(*token);
            errorMessage_.set(AppResources::tr("无法删除本机凭据，解除绑定未完成：") + describe(e));
            return;
        }
    }

    if (auto changed = onConversationAccountChange_)
        changed();
    signOutGeneration_.update([](std::uint64_t& generation) { ++generation; });
    const std::uint64_t fence = signOutGeneration_.peek();

    std::vector<SignOutTeardown::Step> steps;
    auto supervisor = daemon_.peek();
    steps.push_back({"daemon", 10s, false, [supervisor, fence]() -> platform::Async<void> {
                         if (supervisor)
                             co_await supervisor->stop(true, "unbind", fence);
                     }});
    if (!context) {
        appendActivity(AppResources::tr("未找到账号信息，服务器上的用量与终端会话副本未清理"));
    } else {
        if (auto collector = usageCollector_.peek())
            steps.push_back({"usage", 4s, true, [collector, context]() -> platform::Async<void> {
                                 co_await collector->retract(context);
                             }});
        if (auto mirror = terminalMirror_.peek())
            steps.push_back({"mirror", 4s, true, [mirror, context]() -> platform::Async<void> {
                                 co_await mirror->purgeServerCopies(context);
                             }});
    }
    if (token) {
        accountService();
        std::shared_ptr<kit::AccountAPI> api = parts_.accountClient;
        // A token the pending list could not keep is revoked directly: the retry only knows the list.
        std::optional<std::string> unlisted = tokenListed ? std::nullopt : token;
        steps.push_back({"revoke", 4s, true, [api, pending, unlisted]() -> platform::Async<void> {
                             if (unlisted) {
                                 try {
                                     co_await api->logout(*unlisted);
                                 } catch (const platform::CancellationError&) {
                                     throw;
                                 } catch (const std::exception&) {
                                     // Failing background work stays silent.
                                 }
                             }
                             co_await pending.retry(*api);
                         }});
    }

    auto local = [this] {
        daemonOwned_.set(false);
        if (auto collector = usageCollector_.peek())
            collector->stop();
        if (auto mirror = terminalMirror_.peek())
            mirror->turnOffLocally();
        try {
            accountSecretStore().remove();
        } catch (const std::exception& e) {
            errorMessage_.set(AppResources::tr("无法清除钥匙串中的账号密钥：") + describe(e));
        }
        accountEmailMasked_.set(std::nullopt);
        defaults().remove(emailMaskedKey);
        storeProvider().logout();
        loadCredentials();
        syncUsageCollector();
        syncTerminalMirror();
        appendActivity(AppResources::tr("已解除绑定并停止服务"));
    };
    teardown.run(local, std::move(steps));
}

AccountSecretStoring& ZentrovaModel::accountSecretStore() {
    // A test process has no keychain: the guard stops it at the first use of the real service, so
    // the binary a test starts would die at its sign-out (and could otherwise reach the user's own
    // item). Its account secret lives in memory instead.
    if (!parts_.accountSecretStore && domain::KeychainGuard::isActive())
        parts_.accountSecretStore = std::make_shared<InMemoryAccountSecretStore>();
    if (!parts_.accountSecretStore)
        parts_.accountSecretStore = KeychainAccountSecretStore::forThisMac();
    return *parts_.accountSecretStore;
}

SelectedAccountTranscript ZentrovaModel::selectedAccountTranscript() {
    SelectedAccountTranscript transcripts;
    transcripts.context = [home = peltoHomeURL_, server = serverURL_, keys = parts_.accountKeys] {
        return UsageAccountContext::load(home, server, true, keys.get());
    };
    accountSecretStore();
    transcripts.secretStore = parts_.accountSecretStore;
    transcripts.transport = SelectedAccountTranscript::relayTransport(parts_.relaySession, parts_.sleeper);
    return transcripts;
}

kit::AccountAPI& ZentrovaModel::accountService() {
    return *parts_.accountClient;
}

SignOutTeardown& ZentrovaModel::signOutTeardown() {
    if (!signOutTeardown_)
        signOutTeardown_ = makeSignOutTeardown();
    return *signOutTeardown_;
}

void ZentrovaModel::buildDevicesModel() {
    if (!parts_.devicesModelFactory)
        return;
    // Read on the caller's thread at each call, from values that stay as they are for the whole run.
    DevicesModel::TokenProvider token = [home = peltoHomeURL_, server = serverURL_,
                                         keys = parts_.accountKeys]() -> std::optional<std::string> {
        if (auto context = UsageAccountContext::load(home, server, false, keys.get()))
            return context->token;
        return std::nullopt;
    };
    auto made = parts_.devicesModelFactory(parts_.accountClient, std::move(token));
    if (!made)
        return;
    // This computer revoked elsewhere, or its token no longer taken: sign out here without revoking
    // the token once more, and say why the sign-in card is back.
    made->setOnRevoked([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        const bool wasSignedIn = self->credentialsExist_.peek();
        self->signOutThisMac(false);
        if (wasSignedIn && !self->credentialsExist_.peek())
            self->errorMessage_.set(signedOutElsewhereText());
    });
    devicesModel_ = std::move(made);
}

namespace {

/// Stores a login that a login screen reported, while the model still exists; the received secret
/// is wiped when it does not.
platform::Async<void> storeReportedLogin(std::weak_ptr<ZentrovaModel> weak, kit::Credentials credentials,
                                         std::shared_ptr<kit::SecureSecret> secret,
                                         std::optional<std::string> maskedEmail) {
    auto self = weak.lock();
    if (!self) {
        if (secret)
            secret->wipe();
        co_return;
    }
    co_await self->storeLogin(std::move(credentials), std::move(secret), std::move(maskedEmail));
}

} // namespace

LoginViewModelPreparation ZentrovaModel::loginPreparation() {
    // The login screens' loops run on the model's main queue, read on its pool and wait on its sleeper.
    LoginScheduling scheduling{mainExecutor_, parts_.pool, parts_.sleeper};
    if (parts_.deviceIDStorage)
        return LoginViewModelPreparation{parts_.accountClient,
                                         serverURL_,
                                         kit::DeviceIdentity(parts_.deviceIDStorage),
                                         menuBarComputerName(),
                                         std::string(versionString),
                                         std::move(scheduling)};
    // The device id is read from the keychain item as the earlier product's migration left it.
    if (kit::DeviceIdentity::keychainService == domain::KeychainServices::credentials)
        domain::LegacyIdentityMigration::ensureKeychainMigrated();
    return LoginViewModelPreparation{parts_.accountClient,
                                     serverURL_,
                                     kit::DeviceIdentity::keychain(kit::DeviceIdentity::keychainService,
                                                                   kit::DeviceIdentity::keychainAccount),
                                     menuBarComputerName(),
                                     std::string(versionString),
                                     std::move(scheduling)};
}

void ZentrovaModel::passOnChanges(ObservationRegistrar& screenState) {
    // The token lives as long as the screen's registrar: nothing to cancel. The registrar's address
    // only names the change; the central model may be gone before the screen is.
    screenState.observe([weak = weak_from_this(), tag = static_cast<const void*>(&screenState)] {
        if (auto self = weak.lock())
            self->observation().didChange(tag);
    });
}

std::shared_ptr<LoginViewModel> ZentrovaModel::makeLoginViewModel() {
    if (!parts_.loginViewModelFactory)
        return nullptr;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    auto made = parts_.loginViewModelFactory(
        loginPreparation(), [weak](const kit::Credentials& credentials, const std::string& email) {
            auto self = weak.lock();
            if (!self)
                return;
            self->spawnOnMain([weak, credentials, masked = LoginViewModel::masked(email)] {
                return storeReportedLogin(weak, credentials, nullptr, masked);
            });
        });
    if (made)
        passOnChanges(made->registrar);
    return made;
}

std::shared_ptr<ScanLoginViewModel> ZentrovaModel::makeScanLoginViewModel() {
    if (!parts_.scanLoginViewModelFactory)
        return nullptr;
    // The request under way is shared by every sheet: a second one would be a second code at the
    // relay that stays approvable after the first signed in.
    // Each sheet holds it through a pointer of its own while it is on screen: when the last sheet on
    // screen lets go, the request ends, and the next sheet gets a fresh one.
    std::erase_if(scanLogins_, [](const auto& handedOut) { return handedOut.expired(); });
    if (auto running = scanLogins_.empty() ? nullptr : scanLogins_.back().lock();
        running && !running->hasEnded())
        return ScanLoginViewModel::forSheet(std::move(running));
    auto client =
        std::make_shared<kit::ScanLoginClient>(serverURL_, parts_.relaySession, *parts_.diagnostics);
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    auto made = parts_.scanLoginViewModelFactory(
        std::move(client), loginPreparation(),
        [weak](const kit::Credentials& credentials, std::shared_ptr<kit::SecureSecret> secret,
               const std::optional<std::string>& maskedEmail) {
            auto self = weak.lock();
            if (!self) {
                if (secret)
                    secret->wipe();
                return;
            }
            self->spawnOnMain([weak, credentials, secret, maskedEmail] {
                return storeReportedLogin(weak, credentials, secret, maskedEmail);
            });
        });
    if (!made)
        return nullptr;
    passOnChanges(made->registrar);
    scanLogins_.push_back(made);
    return ScanLoginViewModel::forSheet(std::move(made));
}

} // namespace zentrova::app
