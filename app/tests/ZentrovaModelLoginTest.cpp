// Binding this computer to an account and unbinding it: a malformed login result, a login whose
// secret cannot be saved, a sign-out while the secret's save is in flight, the sign-out's order, its
// deadlines in virtual time, its refusals and rollbacks, and the whole path at the local relay (files,
// database, revoked token).

#include "app/Account/DevicesModel.hpp"
#include "app/Account/KeychainAccountSecretStore.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "db/KXDB.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/keychain/InMemoryKeychainBackend.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Builds the text of an access.key file as the tests lay it on disk before loadCredentials reads
// it: the token stands as it is, while the secret's raw bytes go in as Base64.
std::string plainFile(const std::string& token, const std::string& secret) {
    return platform::Json{{"token", token}, {"secret", kit::Base64Coding::encode(platform::bytesOf(secret))}}
        .dump();
}

/// Runs `storeLogin` to its end on the main queue.
void storeLogin(ModelWorld& w, kit::Credentials credentials,
                std::shared_ptr<kit::SecureSecret> scanSecret = nullptr,
                std::optional<std::string> maskedEmail = std::nullopt) {
    // The lambda captures the parameters by reference, which holds because this call comes back
    // only after the coroutine has ended. The body runs once, so it may move the credentials and
    // the address out.
    platform::runToCompletion(w.queue(), [&]() -> platform::Async<void> {
        co_await w.model->storeLogin(std::move(credentials), scanSecret, std::move(maskedEmail));
    });
}

/// Revokes that a test can hold for a while (cancellable) or see fail.
class RecordingRevokes final : public zentrova::testing::UnscriptedAccountAPI {
public:
    Async0 logout(std::string token) override {
        // Recorded before any wait, so a revoke that is cut off later still shows up here as one
        // that was asked for.
        revoked.push_back(token);
        // With hangFor at zero the call ends at once and the pointers below may stay null. A
        // positive hangFor needs the sleeper, clock and start set first.
        if (hangFor > 0s) {
            try {
                co_await sleeper->sleep(hangFor);
            } catch (const platform::CancellationError&) {
                // Measured on the manual clock from the start the test noted, so the figure is
                // virtual time and does not depend on how fast the machine runs.
                cancelledAfter =
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - start);
                // Thrown on so the caller sees a cancelled call. Swallowed here, the revoke would
                // look like one the relay had answered.
                throw;
            }
        }
    }
    std::vector<std::string> revoked;
    std::chrono::seconds hangFor{0};
    platform::ManualSleeper* sleeper = nullptr;
    platform::ManualClock* clock = nullptr;
    platform::Clock::MonotonicTime start;
    // Empty as long as no revoke was cut off, which lets a test tell "not cancelled yet" from a
    // cancellation at time zero.
    std::optional<std::chrono::milliseconds> cancelledAfter;
};

/// A keychain that takes its time: a save waits until the test lets it end (and then succeeds or
/// fails as told), and every call is journalled in order. Safe from the blocking pool's threads.
class SlowSecretStore final : public AccountSecretStoring {
public:
    void save(platform::ByteView secret) override {
        std::unique_lock lock(mutex_);
        // The journal entry and the flag are both set under the lock before the wait, so once
        // waitUntilSaving returns true, "save" is already in the journal.
        journal_.push_back("save");
        saving_ = true;
        changed_.notify_all();
        // The wait gives the mutex up, so journal, load and remove can run from other threads
        // meanwhile. After 30 seconds without a release the save goes on anyway, which keeps a
        // failed test from blocking a pool thread for good.
        changed_.wait_for(lock, 30s, [this] { return released_; });
        if (failSave) {
            journal_.push_back("save failed");
            // Thrown before stored_ is touched, so a failed save leaves the secret that was there
            // before.
            throw std::runtime_error("keychain locked");
        }
        stored_ = platform::Bytes(secret.begin(), secret.end());
    }
    std::optional<kit::SecureSecret> load() override {
        std::lock_guard lock(mutex_);
        if (!stored_)
            return std::nullopt;
        return kit::SecureSecret(*stored_);
    }
    void remove() override {
        std::lock_guard lock(mutex_);
        // Journalled even when nothing is stored: the journal tells which calls came and in what
        // order, not what they changed.
        journal_.push_back("remove");
        stored_.reset();
    }

    bool waitUntilSaving() {
        std::unique_lock lock(mutex_);
        // Returns false if no save began within 20 seconds of real time. The flag is not reset, so
        // after a first save this returns true at once.
        return changed_.wait_for(lock, 20s, [this] { return saving_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Stays set from here on, so later saves on the same store no longer wait.
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> journal() const {
        std::lock_guard lock(mutex_);
        return journal_;
    }
    bool holdsASecret() const {
        std::lock_guard lock(mutex_);
        return stored_.has_value();
    }

    // Read by save after its wait and not guarded by the mutex when a test writes it, so set it
    // only while no save is running.
    bool failSave = false;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool saving_ = false;
    bool released_ = false;
    std::vector<std::string> journal_;
    std::optional<platform::Bytes> stored_;
};

} // namespace

TEST(ZentrovaModelLoginTest, AMalformedLoginResultStoresNothingAndWipesTheReceivedSecret) {
    ModelWorld w;
    auto received = std::make_shared<kit::SecureSecret>(platform::bytesOf(secretA));
    // Only the first 31 characters of the secret go into the login, while the received copy holds
    // it whole. The model has to refuse the login and still wipe that copy.
    storeLogin(w, login(secretA.substr(0, 31)), received, std::string("a***@b.io"));
    EXPECT_EQ(w.model->errorMessage().peek(),
              kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::invalidResponse)));
    EXPECT_TRUE(received->isWiped());
    EXPECT_FALSE(fs::exists(w.data() / "access.key"));
    EXPECT_FALSE(fs::exists(w.data() / "settings.json"));
    // Zero saves, not merely an empty store: the keychain was not asked at all, so no later
    // removal had to undo anything.
    EXPECT_EQ(w.secrets->saves, 0);
    EXPECT_FALSE(w.defaults->hasValue("zentrova.account.email_masked"));
}

TEST(ZentrovaModelLoginTest, ALoginWhoseSecretCannotBeSavedPutsTheEarlierPairingBack) {
    ModelWorld w;
    const std::string earlierKey = plainFile("tok-old", secretA);
    // The "mine" key is an extra one. It has to come through the failed login along with the rest
    // of the file.
    const std::string earlierSettings = R"({"machineId":"m-1","serverUrl":"http://127.0.0.1:1","mine":true})";
    w.put("access.key", earlierKey);
    w.put("settings.json", earlierSettings);
    // Loading first gives the model an earlier pairing in memory as well as on disk, so both have
    // to be put back.
    w.onMain([&] { w.model->loadCredentials(); });
    w.secrets->failSave = true;
    auto received = std::make_shared<kit::SecureSecret>(platform::bytesOf(secretB));
    storeLogin(w, login(secretB), received);
    EXPECT_EQ(w.model->errorMessage().peek(), "keychain unavailable");
    // Compared as text, not as parsed JSON: a rollback that wrote the same values with another key
    // order or spacing would fail here.
    EXPECT_EQ(w.file("access.key"), earlierKey);
    EXPECT_EQ(w.file("settings.json"), earlierSettings);
    EXPECT_EQ(w.model->machineID().peek(), "m-1");
    EXPECT_TRUE(received->isWiped());

    // A first login that fails there leaves no files behind.
    ModelWorld fresh;
    fresh.secrets->failSave = true;
    storeLogin(fresh, login(secretB));
    // With no earlier pairing to restore, putting things back means the files are gone, not left
    // empty.
    EXPECT_FALSE(fs::exists(fresh.data() / "access.key"));
    EXPECT_FALSE(fs::exists(fresh.data() / "settings.json"));
}

TEST(ZentrovaModelLoginTest, ASignOutDuringTheSecretsSaveWaitsForItAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        bool saveFails;
        std::vector<std::string> journal;
    };
    // In both rows "remove" comes last. Were it to run before the save ended, a save that succeeds
    // would put the secret back after the sign-out had deleted it.
    const Case cases[] = {
        {"the save succeeds", false, {"save", "remove"}},
        {"the save fails", true, {"save", "save failed", "remove"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<SlowSecretStore>();
        keychain->failSave = c.saveFails;
        ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                     [&](ZentrovaModelParts& parts) { parts.accountSecretStore = keychain; });
        // An earlier pairing, which a failed save puts back before the sign-out removes it.
        w.put("access.key", plainFile("tok-old", secretA));
        w.onMain([&] { w.model->loadCredentials(); });

        // Turns true only when storeLogin returns, whether or not the save worked. An exception
        // out of storeLogin would leave it false, and the wait further down would fail.
        bool stored = false;
        w.onMain([&] {
            // Spawned instead of run to completion: the storeLogin helper would sit here until the
            // save ended, and the save is waiting for the release() below. The locals captured by
            // reference must outlive the coroutine, which the wait on `stored` sees to.
            platform::Runtime::spawn(w.queue().executor(), [&]() -> platform::Async<void> {
                co_await w.model->storeLogin(login(secretB), nullptr, std::nullopt);
                stored = true;
            });
        });
        // The sign-out must find the save already begun. Without this wait it could come first,
        // and the case would test a different order.
        ASSERT_TRUE(keychain->waitUntilSaving());
        // The keychain works off the main queue: the queue goes on while the save waits.
        w.queue().drain();
        EXPECT_FALSE(stored);

        // The sign-out comes while the save is in flight: it waits for the save's outcome.
        w.onMain([&] { w.model->signOutThisMac(false); });
        // The credential file is still on disk and the journal shows no removal, so the sign-out
        // has touched neither while it waits.
        EXPECT_TRUE(fs::exists(w.data() / "access.key"));
        EXPECT_EQ(keychain->journal(), std::vector<std::string>{"save"});

        keychain->release();
        // The save ends on another thread in real time, so the test polls for it; the virtual time
        // is moved on only afterwards, for the sign-out's own steps.
        ASSERT_TRUE(zentrova::testing::eventually(w.queue(), [&] { return stored; }));
        w.advance(15s);
        EXPECT_EQ(keychain->journal(), c.journal);
        EXPECT_FALSE(keychain->holdsASecret()) << "no secret is left behind";
        EXPECT_FALSE(fs::exists(w.data() / "access.key"));
        EXPECT_FALSE(w.model->credentialsExist().peek()) << "the sign-out is not lost";
        // The request made during the save counts as one sign-out, not one for the request and
        // another for its delayed run.
        EXPECT_EQ(w.model->signOutGeneration().peek(), 1u);
        // A later sign-in goes through as usual.
        keychain->failSave = false;
        // The earlier release() still holds, so this save goes through without waiting and the
        // helper can run to its end.
        storeLogin(w, login(secretA));
        EXPECT_TRUE(w.model->credentialsExist().peek());
        EXPECT_TRUE(keychain->holdsASecret());
    }
}

// Signed in again after this computer was signed out (its own row on the devices page), the panel
// opens on the dashboard and the devices listed for the earlier sign-in are forgotten; a login
// over a computer already signed in leaves the page alone.
TEST(ZentrovaModelLoginTest, ASignInFromSignedOutOpensOnTheDashboard) {
    ModelWorld w;
    auto devices = std::make_shared<DevicesModel>(std::make_shared<zentrova::testing::UnscriptedAccountAPI>(),
                                                  [] { return std::optional<std::string>("tok"); });
    ZentrovaModelTestPeer::devicesModel(*w.model) = devices;
    w.onMain([&] {
        devices->capabilityOn.set(true);
        // A loaded list whose one row is of the kind "mac_app": the model can now tell that no
        // phone is signed in, which the check below confirms before the login changes it.
        devices->rows.set({DevicesModel::DeviceRow{"m1", "Desk", "mac_app", "", true}});
        devices->hasLoaded.set(true);
        w.model->setPanelPage(PanelPage(PanelPage::Case::devices));
    });
    ASSERT_TRUE(w.model->noPhoneSignedIn());
    storeLogin(w, login(secretA));
    ASSERT_TRUE(w.model->credentialsExist().peek());
    EXPECT_EQ(w.model->panelPage().peek(), PanelPage(PanelPage::Case::home));
    EXPECT_FALSE(devices->hasLoaded.peek());
    EXPECT_FALSE(w.model->noPhoneSignedIn()) << "nothing known of the new sign-in's devices yet";

    // A page other than the dashboard, so a login that moved the page would be noticed. The
    // computer is signed in by now, unlike at the first login.
    w.onMain([&] { w.model->setPanelPage(PanelPage(PanelPage::Case::settings)); });
    storeLogin(w, login(secretB));
    EXPECT_EQ(w.model->panelPage().peek(), PanelPage(PanelPage::Case::settings));
}

// After a sign-out the guide no longer says the phone is paired: from its later steps it goes back
// to the pairing step; a guide not yet past that step stays where it is.
TEST(ZentrovaModelLoginTest, ASignOutTakesTheGuideBackToItsPairingStep) {
    for (const auto reached : {OnboardingStep::welcome, OnboardingStep::pairing, OnboardingStep::permissions,
                               OnboardingStep::complete}) {
        ModelWorld w;
        storeLogin(w, login(secretA));
        w.onMain([&] {
            // Walks the guide forward one step at a time, so each step in the list must be
            // reachable from where the guide stands after the login.
            while (w.model->onboarding().peek().step != reached)
                w.model->advanceOnboarding();
            w.model->signOutThisMac(false);
        });
        ASSERT_FALSE(w.model->credentialsExist().peek());
        // Welcome stays welcome, and pairing stays pairing; permissions and complete both fall
        // back to pairing.
        const auto expected =
            reached == OnboardingStep::welcome ? OnboardingStep::welcome : OnboardingStep::pairing;
        EXPECT_EQ(w.model->onboarding().peek().step, expected) << OnboardingSteps::rawValue(reached);
    }
}

TEST(ZentrovaModelLoginTest, SignOutStepsMeetTheirDeadlinesInVirtualTimeAndASecondSignOutIsIgnored) {
    auto api = std::make_shared<RecordingRevokes>();
    ModelWorld w(api);
    // The world makes the sleeper and the clock, yet it takes the api in its constructor, so these
    // can be filled in only afterwards and before the first sign-out.
    api->sleeper = w.sleeper.get();
    api->clock = w.clock.get();
    // Far longer than the sign-out allows a revoke, so within this test only a cancellation can
    // end the call.
    api->hangFor = 60s;
    w.put("access.key", plainFile("tok-1", secretA));
    int accountChanges = 0;
    w.onMain([&] {
        w.model->setOnConversationAccountChange([&] { ++accountChanges; });
        w.model->loadCredentials();
        api->start = w.clock->monotonicNow();
        w.model->signOutThisMac(true);
        // The local part ran at once.
        EXPECT_FALSE(w.model->credentialsExist().peek());
        EXPECT_EQ(w.model->signOutGeneration().peek(), 1u);
        // Still inside the same block on the main queue, so the second request arrives before the
        // first one's later steps have had a turn.
        w.model->signOutThisMac(true);
        EXPECT_EQ(w.model->signOutGeneration().peek(), 1u);
    });
    EXPECT_EQ(accountChanges, 1);
    EXPECT_FALSE(fs::exists(w.data() / "access.key"));
    EXPECT_EQ(w.secrets->removals, 1);
    // Stops the test here if the list is empty, since front() on an empty one is undefined.
    ASSERT_FALSE(w.model->recentActivity().peek().empty());
    EXPECT_TRUE(w.model->recentActivity().peek().front().ends_with(AppResources::tr("已解除绑定并停止服务")));

    // 3900 ms falls just short of the 4 second deadline, and the next 200 ms carry the clock to
    // 4100 ms. The cut-off must therefore fall between 4000 and 4100 ms.
    w.advance(3900ms);
    EXPECT_EQ(api->revoked, (std::vector<std::string>{"tok-1"}));
    EXPECT_FALSE(api->cancelledAfter.has_value());
    w.advance(200ms);
    ASSERT_TRUE(api->cancelledAfter.has_value());
    EXPECT_GE(*api->cancelledAfter, 4s);
    EXPECT_LE(*api->cancelledAfter, 4100ms);
    // The cut-off revoke stays pending for the next start.
    EXPECT_NE(w.file("pending-revoke.json"), std::nullopt);

    // Once it settled, a sign-out without a token touches no pending list and revokes nothing.
    w.put("access.key", plainFile("tok-2", secretA));
    // Deleted so that a file found at the end could only have been written by the second sign-out.
    fs::remove(w.data() / "pending-revoke.json");
    w.onMain([&] {
        w.model->loadCredentials();
        w.model->signOutThisMac(false);
    });
    w.advance(5s);
    EXPECT_EQ(w.model->signOutGeneration().peek(), 2u);
    EXPECT_FALSE(fs::exists(w.data() / "pending-revoke.json"));
    // Still tok-1 alone: tok-2 was loaded, but the sign-out was called with false and did not send
    // it.
    EXPECT_EQ(api->revoked.size(), 1u);
}

TEST(ZentrovaModelLoginTest, ATokenThePendingListCannotKeepIsStillRevoked) {
    auto api = std::make_shared<RecordingRevokes>();
    ModelWorld w(api);
    w.put("access.key", plainFile("tok-1", secretA));
    // The pending list cannot be read, so nothing can be added to it.
    fs::create_directories(w.data() / "pending-revoke.json");
    w.onMain([&] {
        w.model->loadCredentials();
        w.model->signOutThisMac(true);
    });
    w.advance(1s);
    EXPECT_EQ(api->revoked, (std::vector<std::string>{"tok-1"}));
    const auto& lines = w.model->recentActivity().peek();
    // Searches every line, because the sign-out may log others around this one, and looks for the
    // message anywhere within the line.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(AppResources::tr("无法保存待撤销的设备令牌：")) != std::string::npos;
    }));
    EXPECT_FALSE(w.model->credentialsExist().peek());
}

TEST(ZentrovaModelLoginTest, AFailedDeletionOfTheCredentialFileAbandonsTheSignOut) {
    auto api = std::make_shared<RecordingRevokes>();
    ModelWorld w(api);
    w.put("access.key", plainFile("tok-1", secretA));
    // One token is already waiting, so the test can tell taking a single token off the list from
    // emptying the list.
    w.put("pending-revoke.json", R"({"tokens":["tok-0"]})");
    w.failRemoval = true;
    int accountChanges = 0;
    w.onMain([&] {
        w.model->setOnConversationAccountChange([&] { ++accountChanges; });
        w.model->loadCredentials();
        w.model->signOutThisMac(true);
    });
    w.advance(5s);
    ASSERT_TRUE(w.model->errorMessage().peek().has_value());
    EXPECT_TRUE(
        w.model->errorMessage().peek()->starts_with(AppResources::tr("无法删除本机凭据，解除绑定未完成：")));
    EXPECT_TRUE(w.model->credentialsExist().peek());
    // Nothing that follows the deletion may have happened: no new generation, no account change,
    // no keychain removal and no revoke. Otherwise a computer that still counts as signed in would
    // have lost its secret or its token.
    EXPECT_EQ(w.model->signOutGeneration().peek(), 0u);
    EXPECT_EQ(accountChanges, 0);
    EXPECT_EQ(w.secrets->removals, 0);
    EXPECT_TRUE(api->revoked.empty());
    // The token queued for this sign-out is taken off the list again; the earlier one stays.
    EXPECT_EQ(platform::json::parse(*w.file("pending-revoke.json"))["tokens"],
              platform::Json::array({"tok-0"}));
}

TEST(ZentrovaModelLoginTest, ATestProcessGivenNoSecretStoreSignsOutWithoutTheKeychain) {
    // As the binary a test starts is built: no store given. The keychain's would stop the process.
    ModelWorld w(std::make_shared<RecordingRevokes>(), *platform::Url::parse("http://127.0.0.1:1"),
                 [](ZentrovaModelParts& parts) { parts.accountSecretStore = nullptr; });
    w.put("access.key", plainFile("tok-1", secretA));
    w.onMain([&] {
        w.model->loadCredentials();
        w.model->signOutThisMac(false);
    });
    w.advance(5s);
    EXPECT_FALSE(w.model->credentialsExist().peek());
    // The streamed text is evaluated only when the expectation fails, that is when there is a
    // message, so the empty optional is not dereferenced.
    EXPECT_FALSE(w.model->errorMessage().peek().has_value()) << *w.model->errorMessage().peek();
    ASSERT_FALSE(w.model->recentActivity().peek().empty());
    EXPECT_TRUE(w.model->recentActivity().peek().front().ends_with(AppResources::tr("已解除绑定并停止服务")));
}

TEST(ZentrovaModelLoginTest, AtTheLocalRelayALoginPairsAndASignOutRemovesTheDatabaseAndRevokesTheToken) {
    // Declared first so that it is destroyed last: the client and the model below still have the
    // relay while they are torn down.
    zentrova::testing::LocalRelay relay;
    const auto server = *platform::Url::parse(relay.baseURL());
    const std::string secret = secretB;
    auto created =
        relay.request("POST", "/__account/accounts",
                      platform::Json{{"email", "ann@example.com"},
                                     {"password", "a long password"},
                                     {"secret", kit::Base64Coding::encode(platform::bytesOf(secret))}}
                          .dump());
    ASSERT_EQ(created.status, 200) << created.body;
    auto api = std::make_shared<kit::AccountClient>(server, kit::PeltoAPI::defaultSession(),
                                                    kit::PeltoDiagnostics::shared());
    ModelWorld w(api, server);

    kit::LoginResult result;
    platform::runToCompletion(w.queue(), [&]() -> platform::Async<void> {
        // Logs in through the real client to get a token the relay itself issued; the last part of
        // the test asks with that same token.
        result = co_await api->login("ann@example.com", "a long password",
                                     kit::DeviceDescriptor("local-1", kit::DeviceDescriptor::Kind::macApp,
                                                           "Studio", std::string("1.0")));
    });
    // The account was given the secret as Base64, and the client hands back the raw bytes.
    // Everything after this relies on that match.
    ASSERT_EQ(result.secret, secret);
    auto received = std::make_shared<kit::SecureSecret>(platform::bytesOf(secret));
    kit::Credentials credentials;
    credentials.token = result.token;
    credentials.secret = result.secret;
    credentials.serverURL = server;
    storeLogin(w, credentials, received, std::string("a***@example.com"));
    EXPECT_EQ(w.model->errorMessage().peek(), std::nullopt);
    EXPECT_TRUE(w.model->credentialsExist().peek());
    EXPECT_EQ(w.model->accountEmailMasked().peek(), "a***@example.com");
    EXPECT_EQ(w.defaults->stringValue("zentrova.account.email_masked"), "a***@example.com");
    EXPECT_EQ(w.secrets->stored, platform::Bytes(secret.begin(), secret.end()));
    EXPECT_TRUE(received->isWiped());
    EXPECT_EQ(platform::json::parse(*w.file("settings.json"))["serverUrl"], server.string());
    auto database = store::KXStoreProvider::shared().current();
    ASSERT_NE(database, nullptr);
    const fs::path databaseFile = database->configuration().url;
    // Drops the test's own reference once the path is noted. Kept, it would hold the database
    // object alive through the sign-out that deletes its file.
    database.reset();
    EXPECT_TRUE(fs::exists(databaseFile));

    w.onMain([&] { w.model->signOutThisMac(true); });
    // Checked with no wait in between: the local part of the sign-out is done when the call
    // returns, and only the revoke goes on afterwards.
    EXPECT_FALSE(fs::exists(databaseFile));
    EXPECT_EQ(store::KXStoreProvider::shared().current(), nullptr);
    EXPECT_EQ(w.secrets->stored, std::nullopt);
    EXPECT_EQ(w.model->accountEmailMasked().peek(), std::nullopt);
    EXPECT_FALSE(w.defaults->hasValue("zentrova.account.email_masked"));
    // The revoke travels to the relay in real time, and the pending file goes away once it is
    // settled. Waiting for that also makes sure the question below is not asked before the token
    // was revoked.
    EXPECT_TRUE(zentrova::testing::eventually(w.queue(), [&] { return !w.file("pending-revoke.json"); }));

    std::exception_ptr failure;
    platform::runToCompletion(w.queue(), [&]() -> platform::Async<void> {
        // The exception is carried out of the coroutine and examined outside, because the ASSERT
        // macros use a plain return, which a coroutine does not allow. A call that succeeds leaves
        // `failure` null and fails the test.
        try {
            co_await api->me(result.token);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(failure);
    try {
        // Only an AccountError is caught; any other type escapes and fails the test, so a mere
        // transport error cannot pass for a revoked token.
        std::rethrow_exception(failure);
    } catch (const kit::AccountError& e) {
        EXPECT_EQ(e.code, kit::AccountError::Code::deviceRevoked);
    }
}

TEST(ZentrovaModelLoginTest, TheKeychainStoreKeepsOneSecretUnderItsServiceAndAccount) {
    auto backend = std::make_shared<platform::InMemoryKeychainBackend>();
    KeychainAccountSecretStore store("com.zentrova.tests.account-secret", "mac",
                                     kit::KeychainAccess::over(domain::KeychainGuard::Gate(false, backend)));
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(platform::bytesOf(secretA));
    store.save(platform::bytesOf(secretB));
    // Two saves leave one record: the second secret replaces the first instead of being added
    // beside it.
    ASSERT_EQ(backend->records().size(), 1u);
    EXPECT_EQ(store.load()->data(), platform::Bytes(secretB.begin(), secretB.end()));
    store.remove();
    // The second call finds nothing to delete and must not throw, so a removal can be repeated
    // without checking first.
    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
    backend->failAll(platform::KeychainStatus::notAvailable);
    // A keychain that refuses has to surface as an exception. That is how a caller learns the
    // secret was not kept.
    EXPECT_THROW(store.save(platform::bytesOf(secretA)), kit::CredentialStoreError);
}
