#pragma once
// Test support for the settings store: a migrated, seeded account database in a temporary folder
// whose writes or reads of the setting table fail on demand, a user-defaults store in a temporary
// defaults folder, and stores over both with a chosen slice mode and a manual clock.

#include "db/KXDB.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Settings/SettingsStore.hpp"
#include "store/Settings/UserDefaultsSettingsLegacyCarrier.hpp"
#include "testing/TestEnvironment.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::store::testing {

/// The account database; `failWrites` and `failReads` make statements on the setting table fail
/// (temporary triggers and a renamed table on the same connection) until `heal`.
struct FailingDatabase {
    zentrova::testing::TempDir dir{"settings"};
    std::shared_ptr<db::KXDB> db = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);

    void failWrites() {
        db->connection().executeScript(
            "CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON main.setting BEGIN SELECT RAISE(ABORT, "
            "'refused'); END; CREATE TEMP TRIGGER fail_update BEFORE UPDATE ON main.setting BEGIN SELECT "
            "RAISE(ABORT, 'refused'); END;");
    }
    void failReads() { db->connection().executeScript("ALTER TABLE main.setting RENAME TO setting_away;"); }
    void heal() {
        db->connection().executeScript(
            "DROP TRIGGER IF EXISTS fail_insert; DROP TRIGGER IF EXISTS fail_update;");
        if (db->connection().scalarInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'setting_away'") ==
            1)
            db->connection().executeScript("ALTER TABLE main.setting_away RENAME TO setting;");
    }
    std::int64_t count(const std::string& sql, const std::vector<db::SQLiteValue>& values = {}) {
        return db->scalarInt64(sql, values).value_or(-1);
    }
    /// The same file opened read-only.
    std::shared_ptr<db::KXDB> readOnly() {
        return std::make_shared<db::KXDB>(dir / "kx.sqlite3", true, false);
    }
};

/// A settings store over a FailingDatabase and a real defaults file, with a manual clock.
struct StoreFixture {
    FailingDatabase database;
    zentrova::testing::TempDir config{"defaults"};
    platform::SystemDefaultsStore defaults{config.path(), "dev.zentrova.settings-test"};
    std::shared_ptr<UserDefaultsSettingsLegacyCarrier> carrier =
        std::make_shared<UserDefaultsSettingsLegacyCarrier>(defaults);
    std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(1'000);
    /// What the provider gives; null for "no database".
    std::shared_ptr<db::KXDB> current = database.db;

    std::shared_ptr<SettingsStore> make(db::SettingSurface surface, SliceMode mode,
                                        std::optional<std::string> deviceID = std::string("dev-a")) {
        SliceFlag flag(defaults);
        flag.set(mode, SliceName::settings);
        auto clockRef = clock;
        return std::make_shared<SettingsStore>(
            surface, flag, [this] { return current; }, carrier, nullptr, std::move(deviceID),
            [clockRef] { return clockRef->load(); });
    }
    void advance(std::int64_t ms) { *clock += ms; }

    /// Records every value notified for `key`.
    std::shared_ptr<std::vector<SettingValue>> record(SettingsStore& store, const AnySettingKey& key) {
        auto seen = std::make_shared<std::vector<SettingValue>>();
        streams.push_back(std::make_unique<SettingValueStream>(store.observeRaw(key)));
        auto* stream = streams.back().get();
        tasks.push_back(
            platform::Runtime::spawn(queue.executor(), [stream, seen] { return collect(stream, seen); }));
        return seen;
    }
    static platform::Async<void> collect(SettingValueStream* stream,
                                         std::shared_ptr<std::vector<SettingValue>> seen) {
        for (;;)
            seen->push_back(co_await stream->next());
    }

    ~StoreFixture() {
        // The collecting tasks end before the streams they read go away.
        for (auto& task : tasks)
            task.cancel();
        queue.runUntil([this] {
            for (auto& task : tasks)
                if (!task.isFinished())
                    return false;
            return true;
        });
    }

    platform::MainQueue queue;
    std::vector<platform::TaskHandle> tasks;
    std::vector<std::unique_ptr<SettingValueStream>> streams;
};

} // namespace zentrova::store::testing
