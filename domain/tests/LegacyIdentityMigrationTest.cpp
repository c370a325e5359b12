#include "domain/Migration/LegacyIdentityMigration.hpp"

#include "domain/Migration/SystemKeychainBackend.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/keychain/InMemoryKeychainBackend.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova::domain;
using zentrova::platform::DefaultsValue;
using zentrova::platform::InMemoryDefaultsStore;
using zentrova::platform::InMemoryKeychainBackend;
using zentrova::platform::KeychainRecord;
using zentrova::platform::KeychainStatus;
using zentrova::testing::TempDir;
using Migration = LegacyIdentityMigration;
using Strings = std::vector<std::string>;
using Op = InMemoryKeychainBackend::Operation;
namespace fs = std::filesystem;

namespace {

/// A store whose writes of one key come back changed, as a failing disk would.
class CorruptingStore final : public zentrova::platform::DefaultsStore {
public:
    explicit CorruptingStore(std::string badKey)
        : badKey_(std::move(badKey)) {}
    std::optional<DefaultsValue> value(std::string_view key) const override { return inner_.value(key); }
    void set(std::string_view key, DefaultsValue v) override {
        inner_.set(key, key == badKey_ ? DefaultsValue("corrupted") : std::move(v));
    }
    void remove(std::string_view key) override { inner_.remove(key); }
    std::vector<std::string> keys() const override { return inner_.keys(); }

private:
    std::string badKey_;
    InMemoryDefaultsStore inner_;
};

} // namespace

TEST(LegacyIdentityMigrationTest, DefaultsMoveOnceAndNeverOverwrite) {
    InMemoryDefaultsStore store;
    store.set("brightkeel.showDockIcon", true);
    store.set("brightkeel.x", "old");
    store.set("zentrova.x", "new");
    store.set("terminalMirrorEnabled", true);

    auto report = Migration::migrateDefaults(store);
    EXPECT_EQ(report.moved, Strings{"brightkeel.showDockIcon"});
    EXPECT_EQ(report.newWon, Strings{"brightkeel.x"});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(store.value("zentrova.showDockIcon"), DefaultsValue(true));
    EXPECT_EQ(store.value("zentrova.x"), DefaultsValue("new"));
    EXPECT_FALSE(store.hasValue("brightkeel.showDockIcon"));
    EXPECT_FALSE(store.hasValue("brightkeel.x"));
    EXPECT_TRUE(store.hasValue("terminalMirrorEnabled"));
    EXPECT_TRUE(store.boolValue("zentrova.migration.rename.v1"));

    store.set("brightkeel.late", 1);
    Migration::DefaultsReport done;
    done.alreadyDone = true;
    EXPECT_EQ(Migration::migrateDefaults(store), done);
    EXPECT_TRUE(store.hasValue("brightkeel.late"));
}

TEST(LegacyIdentityMigrationTest, DefaultsThatDoNotReadBackStayForTheNextLaunch) {
    CorruptingStore store("zentrova.token");
    store.set("brightkeel.token", "secret");
    store.set("brightkeel.other", 2);
    auto report = Migration::migrateDefaults(store);
    EXPECT_EQ(report.failed, Strings{"brightkeel.token"});
    EXPECT_EQ(report.moved, Strings{"brightkeel.other"});
    EXPECT_EQ(store.value("brightkeel.token"), DefaultsValue("secret"));
    EXPECT_FALSE(store.hasValue("zentrova.token"));
    EXPECT_FALSE(store.hasValue("zentrova.migration.rename.v1"));

    InMemoryDefaultsStore empty;
    EXPECT_EQ(Migration::migrateDefaults(empty), Migration::DefaultsReport{});
    EXPECT_TRUE(empty.keys().empty());
}

class LegacyKeychainMigrationTest : public ::testing::Test {
protected:
    void put(const std::string& service, const std::string& account, std::vector<std::uint8_t> data,
             bool dataProtection = false) {
        KeychainRecord r;
        r.service = service;
        r.account = account;
        r.data = std::move(data);
        r.dataProtection = dataProtection;
        ASSERT_EQ(store->add(r), KeychainStatus::success);
    }
    std::optional<KeychainRecord> find(const std::string& service, const std::string& account,
                                       bool dataProtection = false) {
        KeychainRecord r;
        if (store->read({service, account, std::nullopt, dataProtection}, &r) != KeychainStatus::success)
            return std::nullopt;
        return r;
    }
    Migration::KeychainReport run(bool testProcess = false) {
        SystemKeychainBackend backend(KeychainGuard::Gate(testProcess, store));
        return Migration::migrateKeychain(pairs, backend);
    }

    std::shared_ptr<InMemoryKeychainBackend> store = std::make_shared<InMemoryKeychainBackend>();
    const std::vector<Migration::ServicePair> pairs{
        {"com.brightkeel.PeltoKit", "com.zentrova.ZentrovaKit"},
        {"com.brightkeel.watch.direct", "com.zentrova.watch.direct"}};
};

TEST_F(LegacyKeychainMigrationTest, MovesItemsWithoutOverwritingCurrentOnes) {
    put("com.brightkeel.PeltoKit", "login-device-id", {1, 2, 3});
    put("com.brightkeel.PeltoKit", "session-keys", {4}, true);
    put("com.brightkeel.PeltoKit", "same", {7});
    put("com.zentrova.ZentrovaKit", "same", {7});
    put("com.brightkeel.watch.direct", "grant", {8});
    put("com.zentrova.watch.direct", "grant", {9});

    auto report = run();
    EXPECT_EQ(report.migrated,
              (Strings{"com.brightkeel.PeltoKit/login-device-id", "com.brightkeel.PeltoKit/session-keys"}));
    EXPECT_EQ(report.alreadyPresent, Strings{"com.brightkeel.PeltoKit/same"});
    EXPECT_EQ(report.newWon, Strings{"com.brightkeel.watch.direct/grant"});
    EXPECT_TRUE(report.failed.empty());

    EXPECT_EQ(find("com.zentrova.ZentrovaKit", "login-device-id")->data,
              (std::vector<std::uint8_t>{1, 2, 3}));
    auto moved = find("com.zentrova.ZentrovaKit", "session-keys", true);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->accessible, "cku");
    EXPECT_FALSE(find("com.brightkeel.PeltoKit", "login-device-id"));
    EXPECT_FALSE(find("com.brightkeel.PeltoKit", "same"));
    // The current item won: the old one stays, and is reported again at the next launch.
    EXPECT_EQ(find("com.brightkeel.watch.direct", "grant")->data, (std::vector<std::uint8_t>{8}));
    EXPECT_EQ(find("com.zentrova.watch.direct", "grant")->data, (std::vector<std::uint8_t>{9}));
    EXPECT_EQ(run().newWon, Strings{"com.brightkeel.watch.direct/grant"});
}

TEST_F(LegacyKeychainMigrationTest, FailuresKeepTheOldItem) {
    put("com.brightkeel.PeltoKit", "a", {1});
    // The copy does not read back: the new item is removed again, the old one stays.
    store->failNext(Op::add, KeychainStatus::success);
    auto report = run();
    EXPECT_EQ(report.failed, Strings{"com.brightkeel.PeltoKit/a"});
    EXPECT_TRUE(report.migrated.empty());
    EXPECT_TRUE(find("com.brightkeel.PeltoKit", "a"));

    // A failed add, and a refused keychain for a whole listing.
    store->failNext(Op::add, KeychainStatus::notAvailable);
    EXPECT_EQ(run().failed, Strings{"com.brightkeel.PeltoKit/a"});
    store->failNext(Op::list, KeychainStatus::notAvailable);
    EXPECT_EQ(run().failed, Strings{"com.brightkeel.PeltoKit/*"});
    EXPECT_TRUE(find("com.brightkeel.PeltoKit", "a"));

    // A failing data-protection pass only skips that pass.
    store->failNext(Op::list, KeychainStatus::success);
    store->failNext(Op::list, static_cast<KeychainStatus>(-34018));
    EXPECT_TRUE(run().failed.empty());
}

TEST_F(LegacyKeychainMigrationTest, FailedDeleteIsReportedBesideTheMove) {
    put("com.brightkeel.PeltoKit", "a", {1});
    // list (file-based), list (data-protection), read per item, read new, add, read back, delete old.
    store->failNext(Op::remove, KeychainStatus::notAvailable);
    auto report = run();
    EXPECT_EQ(report.migrated, Strings{"com.brightkeel.PeltoKit/a"});
    EXPECT_EQ(report.failed, Strings{"com.brightkeel.PeltoKit/a"});
    EXPECT_TRUE(find("com.brightkeel.PeltoKit", "a"));
    EXPECT_TRUE(find("com.zentrova.ZentrovaKit", "a"));
}

TEST_F(LegacyKeychainMigrationTest, TestProcessGuardRefusesEveryRealService) {
    put("com.brightkeel.PeltoKit", "a", {1});
    ::testing::internal::CaptureStderr();
    auto report = run(true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.failed, (Strings{"com.brightkeel.PeltoKit/*", "com.brightkeel.watch.direct/*"}));
    EXPECT_EQ(store->records().size(), 1u);
}

class LegacyFolderMigrationTest : public ::testing::Test {
protected:
    static Migration::Date date() {
        // 2025-01-02T03:04:05Z
        return Migration::Date(std::chrono::seconds(1735787045));
    }
    static bool exists(const fs::path& p) { return fs::exists(fs::symlink_status(p)); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDir dir;
    fs::path from = dir / "Brightkeel";
    fs::path to = dir / "Zentrova";
};

TEST_F(LegacyFolderMigrationTest, MovesTheFolderWhenTheNewOneIsMissing) {
    dir.write("Brightkeel/kx.sqlite3", "db");
    auto report = Migration::migrateFolder(from, to, date());
    EXPECT_TRUE(report.moved);
    EXPECT_EQ(read(to / "kx.sqlite3"), "db");
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(Migration::migrateFolder(dir / "absent", to, date()), Migration::FolderReport{});
    dir.write("plain-file", "x");
    EXPECT_EQ(Migration::migrateFolder(dir / "plain-file", to, date()), Migration::FolderReport{});
}

TEST_F(LegacyFolderMigrationTest, MergesIntoTheNewFolderAndRemovesTheOld) {
    dir.write("Brightkeel/a.json", "a");
    dir.write("Brightkeel/mcp/endpoint.json", "e");
    dir.write("Brightkeel/kx.sqlite3", "db");
    dir.write("Brightkeel/kx.sqlite3-wal", "wal");
    dir.write("Zentrova/mcp/token", "t");
    auto report = Migration::migrateFolder(from, to, date());
    EXPECT_FALSE(report.moved);
    EXPECT_EQ(report.merged, (Strings{"a.json", "kx.sqlite3", "kx.sqlite3-wal", "mcp/endpoint.json"}));
    EXPECT_TRUE(report.conflicts.empty());
    EXPECT_EQ(report.backup, std::nullopt);
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(read(to / "mcp/endpoint.json"), "e");
    EXPECT_EQ(read(to / "mcp/token"), "t");
}

TEST_F(LegacyFolderMigrationTest, ConflictsStayWholeAndTheOldFolderIsSetAside) {
    dir.write("Brightkeel/kx.sqlite3", "old db");
    dir.write("Brightkeel/kx.sqlite3-wal", "old wal");
    dir.write("Brightkeel/kx.sqlite3-shm", "old shm");
    dir.write("Brightkeel/orphan.sqlite3-shm", "shm only");
    dir.write("Brightkeel/settings.json", "old settings");
    dir.write("Brightkeel/free.txt", "free");
    dir.write("Zentrova/kx.sqlite3-wal", "new wal");
    dir.write("Zentrova/settings.json", "new settings");
    auto report = Migration::migrateFolder(from, to, date());
    EXPECT_EQ(report.conflicts, (Strings{"kx.sqlite3", "kx.sqlite3-shm", "kx.sqlite3-wal",
                                         "orphan.sqlite3-shm", "settings.json"}));
    EXPECT_EQ(report.merged, Strings{"free.txt"});
    EXPECT_EQ(report.backup, "Brightkeel.pre-merge-20250102T030405Z");
    EXPECT_EQ(report.failure, std::nullopt);
    fs::path aside = dir / "Brightkeel.pre-merge-20250102T030405Z";
    EXPECT_EQ(read(aside / "kx.sqlite3"), "old db");
    EXPECT_EQ(read(aside / "orphan.sqlite3-shm"), "shm only");
    EXPECT_EQ(read(to / "settings.json"), "new settings");
    EXPECT_EQ(read(to / "kx.sqlite3-wal"), "new wal");
    EXPECT_FALSE(exists(from));

    // A second set-aside in the same second fails without touching anything.
    dir.write("Brightkeel/settings.json", "again");
    report = Migration::migrateFolder(from, to, date());
    ASSERT_TRUE(report.failure);
    EXPECT_TRUE(report.failure->starts_with("backup: "));
    EXPECT_EQ(read(from / "settings.json"), "again");
}

TEST(LegacyIdentityMigrationLaunchTest, TestProcessOnlyCallsTheObserver) {
    // Earlier data in this process's private locations must stay as it is.
    fs::path support = std::getenv("XDG_DATA_HOME");
    fs::create_directories(support / "Brightkeel");
    std::ofstream(support / "Brightkeel" / "marker") << "x";

    std::vector<std::string> seen;
    int calls = 0;
    Migration::setLaunchObserver([&](const std::vector<std::string>& groups) {
        seen = groups;
        ++calls;
    });
    Migration::runAtLaunch({"group.one"});
    Migration::setLaunchObserver(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, Strings{"group.one"});
    EXPECT_TRUE(fs::exists(support / "Brightkeel" / "marker"));
    EXPECT_FALSE(fs::exists(support / "Zentrova"));
    EXPECT_EQ(Migration::processKeychainReport(), Migration::KeychainReport{});
    fs::remove_all(support / "Brightkeel");
}
