// The Secret Service keychain against a real gnome-keyring in a private session bus that the test
// starts itself: a bus of its own (no service activation, so nothing else is started behind the
// test's back) and a keyring daemon whose login keyring is created and unlocked with a test password
// in a private data folder.

#include "platform/Files.hpp"
#include "platform/keychain/InMemoryKeychainBackend.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "platform/process/ChildProcess.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <libsecret/secret.h>
#include <set>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace zentrova::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* testService = "com.zentrova.tests.keychain";

std::optional<fs::path> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

/// A session bus of the test's own, with or without an unlocked gnome-keyring on it. The process's
/// DBUS_SESSION_BUS_ADDRESS points at it while it runs.
class PrivateSession {
public:
    /// Empty on success, else why the session could not be started.
    std::string start(bool withKeyring) {
        auto runSession = findTool("dbus-run-session");
        if (!runSession)
            return "dbus-run-session is not installed (package dbus-daemon): run scripts/install-deps";
        auto keyring = findTool("gnome-keyring-daemon");
        if (withKeyring && !keyring)
            return "gnome-keyring-daemon is not installed (package gnome-keyring): run scripts/install-deps";
        fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::path config =
            dir_.write("session.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                                       "Configuration 1.0//EN\" "
                                       "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                       "busconfig.dtd\">\n"
                                       "<busconfig><type>session</type>"
                                       "<listen>unix:dir=" +
                                           (dir_ / "run").string() +
                                           "</listen><auth>EXTERNAL</auth>"
                                           "<policy context=\"default\"><allow send_destination=\"*\" "
                                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                           "<allow own=\"*\"/></policy></busconfig>\n");
        addressFile_ = dir_ / "bus-address";
        std::string script = withKeyring ? "printf '%s' \"$ZV_KEYRING_PASSWORD\" | \"$ZV_KEYRING_DAEMON\" "
                                           "--foreground --unlock --components=secrets &\n"
                                         : "sleep 3600 &\n";
        script += "printf '%s' \"$!\" > \"$ZV_JOB_FILE\"\n";
        script += "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$ZV_ADDRESS_FILE.part\" && "
                  "mv \"$ZV_ADDRESS_FILE.part\" \"$ZV_ADDRESS_FILE\"\nwait\n";
        std::map<std::string, std::string> environment{
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"HOME", (dir_ / "home").string()},
            {"XDG_DATA_HOME", (dir_ / "home/.local/share").string()},
            {"XDG_CONFIG_HOME", (dir_ / "home/.config").string()},
            {"XDG_CACHE_HOME", (dir_ / "home/.cache").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"ZV_KEYRING_PASSWORD", "zentrova-test-password"},
            {"ZV_KEYRING_DAEMON", keyring ? keyring->string() : ""},
            {"ZV_ADDRESS_FILE", addressFile_.string()},
            {"ZV_JOB_FILE", (dir_ / "job.pid").string()},
        };
        fs::create_directories(dir_ / "home/.local/share");
        process_.start({runSession->string(),
                        {"--config-file=" + config.string(), "--", "/bin/sh", "-c", script},
                        environment,
                        dir_ / "session.log",
                        true});
        if (!waitUntil(10s, [&] { return fs::exists(addressFile_) || !process_.isRunning(); }) ||
            !fs::exists(addressFile_))
            return "the private session bus did not start: " + log();
        previousAddress_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr
                               ? std::optional<std::string>(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                               : std::nullopt;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", Files::read(addressFile_).value_or("").c_str(), 1);
        if (!withKeyring)
            return {};
        // The keyring owns its bus name a moment after it started.
        if (!waitUntil(15s, [] {
                SecretServiceKeychainBackend probe;
                return probe.read({testService, "ready-probe"}, nullptr) == KeychainStatus::itemNotFound;
            }))
            return "gnome-keyring did not answer on the private bus: " + log();
        return {};
    }

    void stop() {
        if (previousAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        previousAddress_.reset();
        if (!process_.isRunning())
            return;
        // Ending the keyring (or the placeholder job) ends the script; dbus-run-session then stops
        // its bus and reaps it. Signalling the whole group is the fallback.
        auto job = Files::read(dir_ / "job.pid");
        if (job && !job->empty() && std::stoi(*job) > 0)
            ::kill(std::stoi(*job), SIGTERM);
        if (waitUntil(5s, [&] { return !process_.isRunning(); }))
            return;
        process_.terminate(true);
        if (!waitUntil(5s, [&] { return !process_.isRunning(); }))
            process_.kill(true);
        waitUntil(5s, [&] { return !process_.isRunning(); });
    }

    ~PrivateSession() { stop(); }

    std::string log() const {
        std::error_code ignored;
        return fs::exists(dir_ / "session.log", ignored) ? Files::read(dir_ / "session.log").value_or("")
                                                         : "(no output)";
    }

private:
    zentrova::testing::TempDir dir_{"secret-service"};
    fs::path addressFile_;
    SystemChildProcess process_;
    std::optional<std::string> previousAddress_;
};

KeychainRecord record(std::string account, std::vector<std::uint8_t> data, bool dataProtection = false,
                      std::optional<std::string> group = std::nullopt) {
    KeychainRecord r;
    r.service = testService;
    r.account = std::move(account);
    r.accessGroup = std::move(group);
    r.dataProtection = dataProtection;
    r.data = std::move(data);
    return r;
}

/// One step run against both keychains; the outcomes must agree.
struct Step {
    std::string what;
    std::function<std::string(KeychainBackend&)> run;
};

std::string describe(KeychainStatus status, const std::vector<KeychainRecord>& records) {
    std::string out = std::to_string(code(status));
    for (const auto& r : records) {
        out += " [" + r.service + "/" + r.account + "/" + r.accessGroup.value_or("-") + "/" +
               (r.dataProtection ? "dp" : "file") + "/" + std::string(r.data.begin(), r.data.end()) + "/" +
               r.accessible.value_or("-") + "/" + r.label.value_or("-") + "]";
    }
    return out;
}

Step addStep(KeychainRecord r) {
    return {"add " + r.account, [r](KeychainBackend& k) { return std::to_string(code(k.add(r))); }};
}
Step readStep(KeychainQuery q) {
    return {"read " + q.account.value_or("*"), [q](KeychainBackend& k) {
                KeychainRecord r;
                KeychainStatus s = k.read(q, &r);
                return describe(s, s == KeychainStatus::success ? std::vector{r}
                                                                : std::vector<KeychainRecord>{});
            }};
}
Step listStep(KeychainQuery q) {
    return {"list " + q.account.value_or("*"), [q](KeychainBackend& k) {
                std::vector<KeychainRecord> found;
                KeychainStatus s = k.list(q, &found);
                return describe(s, found);
            }};
}
Step updateStep(KeychainQuery q, KeychainChanges c) {
    return {"update " + q.account.value_or("*"),
            [q, c](KeychainBackend& k) { return std::to_string(code(k.update(q, c))); }};
}
Step removeStep(KeychainQuery q) {
    return {"remove " + q.account.value_or("*"),
            [q](KeychainBackend& k) { return std::to_string(code(k.remove(q))); }};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

class SecretServiceKeychainBackendIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<PrivateSession>();
        failure_ = session_->start(true);
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override { ASSERT_EQ(failure_, "") << "cannot run the Secret Service tests"; }

    static inline std::unique_ptr<PrivateSession> session_;
    static inline std::string failure_;
};

} // namespace

TEST_F(SecretServiceKeychainBackendIntegrationTest, BehavesLikeTheInMemoryKeychain) {
    KeychainChanges relabel;
    relabel.label = "Zentrova login";
    relabel.accessible = KeychainAccessible::afterFirstUnlockThisDeviceOnly;
    auto withLabel = record("labelled", bytes("L"));
    withLabel.label = "given label";
    withLabel.accessible = "ak";

    std::vector<Step> steps = {
        readStep({testService, "alice"}),
        removeStep({testService, "alice"}),
        updateStep({testService, "alice"}, KeychainChanges::newData(bytes("x"))),
        addStep(record("alice", bytes("one"))),
        addStep(record("alice", bytes("again"))), // duplicate
        addStep(record("alice", bytes("dp"), true)),
        addStep(record("alice", bytes("grouped"), false, "group.a")),
        addStep(record("bob", bytes("two"))),
        addStep(withLabel),
        readStep({testService, "alice"}),
        readStep({testService, "alice", std::nullopt, true}),
        readStep({testService, "alice", "group.a"}),
        listStep({testService}),
        listStep({testService, "alice"}),
        listStep({testService, std::nullopt, std::nullopt, true}),
        listStep({"com.zentrova.tests.other"}),
        updateStep({testService, "bob"}, KeychainChanges::newData(bytes("changed"))),
        updateStep({testService, "bob"}, relabel),
        readStep({testService, "bob"}),
        readStep({testService, "labelled"}),
        removeStep({testService, "alice"}),
        listStep({testService}),
        listStep({testService, std::nullopt, std::nullopt, true}),
        removeStep({testService, std::nullopt, std::nullopt, true}),
        removeStep({testService}),
        listStep({testService}),
    };

    InMemoryKeychainBackend memory;
    SecretServiceKeychainBackend secretService;
    for (const auto& step : steps)
        EXPECT_EQ(step.run(secretService), step.run(memory)) << step.what;
}

TEST_F(SecretServiceKeychainBackendIntegrationTest, SecretsKeepEveryByteAndOutliveTheConnection) {
    std::vector<std::uint8_t> secret;
    for (int i = 0; i < 256; ++i)
        secret.push_back(static_cast<std::uint8_t>(255 - i)); // zero bytes and invalid UTF-8 included
    {
        SecretServiceKeychainBackend writer;
        ASSERT_EQ(writer.add(record("binary", secret)), KeychainStatus::success);
        ASSERT_EQ(writer.add(record("empty", {})), KeychainStatus::success);
    }
    SecretServiceKeychainBackend reader;
    KeychainRecord found;
    ASSERT_EQ(reader.read({testService, "binary"}, &found), KeychainStatus::success);
    EXPECT_EQ(found.data, secret);
    ASSERT_EQ(reader.read({testService, "empty"}, &found), KeychainStatus::success);
    EXPECT_TRUE(found.data.empty());
    EXPECT_EQ(reader.remove({testService}), KeychainStatus::success);
}

TEST_F(SecretServiceKeychainBackendIntegrationTest, ItemsGoToTheDefaultCollectionNamedByServiceAndAccount) {
    SecretServiceKeychainBackend keychain;
    ASSERT_EQ(keychain.add(record("carol", bytes("s3cret"))), KeychainStatus::success);

    // Look at the keyring the way any other Secret Service client does.
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error != nullptr ? error->message : "");
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
    std::set<std::string> seen;
    GList* items = secret_collection_get_items(collection);
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        GHashTable* attributes = secret_item_get_attributes(item);
        auto value = [&](const char* key) {
            auto* text = static_cast<const char*>(g_hash_table_lookup(attributes, key));
            return std::string(text != nullptr ? text : "");
        };
        seen.insert(value("service") + "|" + value("account") + "|" + value("xdg:schema"));
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(collection);
    g_object_unref(service);

    EXPECT_EQ(seen.count(std::string(testService) + "|carol|" + SecretServiceKeychainBackend::schemaName),
              1u);
    EXPECT_EQ(keychain.remove({testService, "carol"}), KeychainStatus::success);
}

TEST(SecretServiceKeychainBackendUnreachableIntegrationTest,
     NoSecretServiceMeansNotAvailableAndNothingWritten) {
    auto snapshot = [] {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(zentrova::testing::TestEnvironment::home()))
            files.insert(entry.path().string());
        return files;
    };
    auto before = snapshot();
    KeychainRecord r = record("dave", bytes("secret"));
    auto everyCall = [&](KeychainBackend& keychain) {
        std::vector<KeychainRecord> found;
        return std::vector<KeychainStatus>{keychain.add(r), keychain.read({testService, "dave"}, nullptr),
                                           keychain.list({testService}, &found),
                                           keychain.update({testService}, KeychainChanges::newData({1})),
                                           keychain.remove({testService})};
    };
    const std::vector<KeychainStatus> unavailable(5, KeychainStatus::notAvailable);

    // No bus at all.
    zentrova::testing::TempDir nowhere;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::optional<std::string> previous = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (nowhere / "no-bus").string()).c_str(), 1);
    {
        SecretServiceKeychainBackend keychain;
        EXPECT_EQ(everyCall(keychain), unavailable);
    }
    // A bus on which nobody offers the Secret Service.
    {
        PrivateSession bare;
        ASSERT_EQ(bare.start(false), "");
        SecretServiceKeychainBackend keychain;
        EXPECT_EQ(everyCall(keychain), unavailable);
    }
    if (previous)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(snapshot(), before);
}

TEST(SecretServiceKeychainBackendUnreachableIntegrationTest, ALostConnectionIsOpenedAgain) {
    zentrova::testing::TempDir nowhere;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (nowhere / "no-bus").string()).c_str(), 1);
    SecretServiceKeychainBackend keychain;
    EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::notAvailable);
    {
        PrivateSession first;
        ASSERT_EQ(first.start(true), "");
        EXPECT_EQ(keychain.add(record("erin", bytes("x"))), KeychainStatus::success);
        EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::success);
    }
    // The session bus and its keyring went away while the connection was open; a new one comes up.
    EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::notAvailable);
    PrivateSession second;
    ASSERT_EQ(second.start(true), "");
    EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.add(record("erin", bytes("y"))), KeychainStatus::success);
}
