#pragma once
// A central model for the tests of its state, files and login: built on the process's main queue,
// with a data home of its own, virtual time (a manual clock and sleeper), in-memory defaults, a
// keychain store in memory that can be told to fail, and the account service a test passes.

#include "app/Account/AccountSecretStoring.hpp"
#include "app/ZentrovaModel.hpp"
#include "app/tests/ModelPlatformParts.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountAPI.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <stdexcept>
#include <thread>

namespace zentrova::app::testsupport {

/// Two account secrets of 32 bytes, told apart by the tests of logins and credential files.
inline const std::string secretA = "0123456789abcdef0123456789abcdef";
inline const std::string secretB = "fedcba9876543210fedcba9876543210";

/// The credentials a login for `secret` hands the model (a relay that is never reached).
inline kit::Credentials login(const std::string& secret, const std::string& token = "tok-new") {
    kit::Credentials credentials;
    credentials.token = token;
    credentials.secret = secret;
    credentials.serverURL = *platform::Url::parse("http://127.0.0.1:1");
    return credentials;
}

class MemorySecretStore final : public AccountSecretStoring {
public:
    void save(platform::ByteView secret) override {
        ++saves;
        if (failSave)
            throw std::runtime_error("keychain unavailable");
        stored = platform::Bytes(secret.begin(), secret.end());
    }
    std::optional<kit::SecureSecret> load() override {
        if (!stored)
            return std::nullopt;
        return kit::SecureSecret(*stored);
    }
    void remove() override {
        ++removals;
        if (failRemove)
            throw std::runtime_error("keychain locked");
        stored.reset();
    }

    std::optional<platform::Bytes> stored;
    bool failSave = false;
    bool failRemove = false;
    int saves = 0;
    int removals = 0;
};

struct ModelWorld {
    explicit ModelWorld(std::shared_ptr<kit::AccountAPI> api = nullptr,
                        platform::Url server = *platform::Url::parse("http://127.0.0.1:1"),
                        std::function<void(ZentrovaModelParts&)> adjust = {}) {
        ZentrovaModelParts parts;
        parts.serverURLOverride = server;
        parts.homeURLOverride = home.path() / "data";
        parts.accountClient = std::move(api);
        parts.accountSecretStore = secrets;
        parts.defaults = defaults;
        parts.autostartDaemon = false;
        parts.automaticallyRegisterLoginItem = false;
        parts.migrateLegacyLaunchAgent = false;
        parts.bundledPeltoGiven = true;
        parts.mainExecutor = queue().executor();
        parts.clock = clock;
        parts.sleeper = sleeper;
        parts.buildUsageCollector = false;
        parts.credentialFileWriter = [this](const std::filesystem::path& file, std::string_view bytes) {
            if (failWriteOf && file.filename() == *failWriteOf)
                throw platform::FileError(platform::FileError::Code::ioFailure, file, EIO, "write");
            platform::Files::writeAtomically(file, bytes);
        };
        parts.credentialFileRemover = [this](const std::filesystem::path& file) {
            if (failRemoval)
                throw platform::FileError(platform::FileError::Code::accessDenied, file, EACCES, "remove");
            platform::Files::remove(file);
        };
        // A test binary's own process; `adjust` turns on the services its test needs.
        parts.services = ProcessServices::testRunnerProcess();
        if (adjust)
            adjust(parts);
        testsupport::fillPlatformParts(parts);
        queue().post([&] {
            model = ZentrovaModel::make(std::move(parts));
            ZentrovaModelTestPeer::peltoHomeURL(*model) = home.path() / "data";
            ZentrovaModelTestPeer::serverURL(*model) = server;
        });
        queue().drain();
        // The construction's refresh reads the login item on the blocking pool and holds the model
        // until it ends: a test starts once it has.
        if (!model->uiPreviewEnabled())
            zentrova::testing::eventually(queue(), [this] { return !model->isRefreshing(); });
    }
    ~ModelWorld() {
        // Lets every sleeping task end before the model and the sleeper go.
        for (int i = 0; i < 200 && sleeper->sleeperCount() > 0; ++i) {
            sleeper->advance(std::chrono::seconds(1));
            queue().drain();
        }
        queue().drain();
        model.reset();
        // The tasks its parts cancel as they go end on the queue, some only once pool work lets the
        // last owner go: wait for them (a task left asleep at exit is a leak).
        for (int i = 0; i < 400 && sleeper->sleeperCount() > 0; ++i) {
            queue().drain();
            sleeper->advance(std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        queue().drain();
    }

    static platform::MainQueue& queue() { return platform::MainQueue::shared(); }

    /// Runs `body` on the main queue and drains it.
    void onMain(const std::function<void()>& body) const {
        queue().post(body);
        queue().drain();
    }
    /// Moves virtual time on in steps of 100 ms, draining the queue after each.
    void advance(std::chrono::milliseconds total) const {
        queue().drain();
        for (std::chrono::milliseconds passed{0}; passed < total; passed += std::chrono::milliseconds(100)) {
            sleeper->advance(std::chrono::milliseconds(100));
            queue().drain();
        }
    }

    std::filesystem::path data() const { return home.path() / "data"; }
    std::optional<std::string> file(const std::string& name) const {
        return platform::Files::read(data() / name);
    }
    void put(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(data());
        platform::Files::writeAtomically(data() / name, text);
    }

    zentrova::testing::TempDir home{"zv-model"};
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    /// Holds the clock it reads: a service's task may still hold the sleeper when the world ends.
    std::shared_ptr<platform::ManualSleeper> sleeper{
        new platform::ManualSleeper(*clock), [keep = clock](platform::ManualSleeper* s) { delete s; }};
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    /// The credential file whose writes fail ("access.key", "settings.json").
    std::optional<std::string> failWriteOf;
    bool failRemoval = false;
    std::shared_ptr<ZentrovaModel> model;
};

} // namespace zentrova::app::testsupport
