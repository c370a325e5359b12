/*
 * Runs price writes, switch lookups and alert settings against a real SQLite file in a temporary
 * directory and reads the results back through the repositories. Each test gets its own fixture
 * and so its own empty database. The writer fetches the database through a callback on use, which
 * lets a test hand it an empty pointer instead. Several steps within a test build on rows left by
 * earlier steps, so their order matters.
 */
#include "app/Usage/UsageStoreWriter.hpp"

#include "app/Usage/UsageAlertStore.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/Repositories/USRepository.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/DefaultsStore.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

namespace {

// Off-peak and peak rates default to absent, so a plain call gives a model with standard rates
// alone. The name becomes the single match entry; a test that needs no match at all has to clear
// the list afterwards.
UsageModelPrice price(std::string name, std::optional<TokenRates> standard,
                      std::optional<TokenRates> offPeak = {}, std::optional<TokenRates> peak = {}) {
    UsageModelPrice p;
    p.match = {std::move(name)};
    p.vendor = "vendor";
    p.standard = standard;
    p.offPeak = offPeak;
    p.peak = peak;
    return p;
}

UsagePriceTable table(std::vector<UsageModelPrice> models) {
    UsagePriceTable t;
    t.pricesAsOf = "2026-09-27";
    t.models = std::move(models);
    return t;
}

// Member order matters: the database path comes from the directory, and the writer's callback
// reads the database member through this. Destruction runs in reverse, so the database pointer is
// released before the directory object goes.
struct StoreWriterFixture : ::testing::Test {
    zentrova::testing::TempDir dir{"store-writer"};
    std::shared_ptr<db::KXDB> database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    UsageStoreWriter writer{[this] { return database; }, [] { return system_clock::now(); }};
    // A whole number of milliseconds, so the stored fetch time can be compared exactly with no
    // rounding.
    const system_clock::time_point fetched = system_clock::time_point(milliseconds(1'790'000'000'000));

    std::vector<db::PriceModel> rows() const { return database->us().priceModels().list(); }
    // Keeps the order in which the repository lists rows. Whole vectors are compared later to show
    // that rows stayed untouched, which covers their order as well as their fields.
    std::vector<db::PriceModel> rowsOf(db::PriceModelSource source) const {
        std::vector<db::PriceModel> out;
        for (auto& row : rows())
            if (row.source == source)
                out.push_back(row);
        return out;
    }
};

} // namespace

TEST_F(StoreWriterFixture, StoresScaledRatesPerSourceAndKeepsOldRowsWhenNothingIsStorable) {
    // The order is input, output, cache read, cache write. Stored values are the rates times one
    // million: 0.3 becomes 300'000 and 3.75 becomes 3'750'000.
    const TokenRates rates{3.0, 15.0, 0.3, 3.75};
    ASSERT_EQ(writer.writePrices(table({price("anthropic/Claude-X", rates)}), db::PriceModelSource::builtin,
                                 fetched),
              1);
    const auto builtin = rowsOf(db::PriceModelSource::builtin);
    ASSERT_EQ(builtin.size(), 1u);
    EXPECT_EQ(builtin[0].model, "anthropic-Claude-X"); // cleaned as a model name
    EXPECT_EQ(builtin[0].provider, "vendor");
    EXPECT_EQ(builtin[0].inputMicrosPerMtok, 3'000'000);
    EXPECT_EQ(builtin[0].outputMicrosPerMtok, 15'000'000);
    EXPECT_EQ(builtin[0].cacheReadMicrosPerMtok, 300'000);
    EXPECT_EQ(builtin[0].cacheWriteMicrosPerMtok, 3'750'000);
    EXPECT_EQ(builtin[0].fetchedMs, 1'790'000'000'000);
    EXPECT_EQ(builtin[0].asOf, "2026-09-27");

    // Nothing storable (no output rate, negative, not finite, empty match): 0 and the old rows stay.
    auto empty = price("", rates);
    empty.match.clear();
    // Every entry here has to be refused, since one storable model would replace the old rows.
    // Beyond the cases named above, "d" has peak rates alone, which do not stand in for standard
    // ones, and "e" is finite but 1e300 times a million fits no 64-bit integer.
    const auto unusable = table(
        {price("a", TokenRates{1.0, std::nullopt, std::nullopt, std::nullopt}),
         price("b", TokenRates{-1.0, 2.0, std::nullopt, std::nullopt}),
         price("c", TokenRates{1.0, std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt}),
         empty, price("d", std::nullopt, std::nullopt, rates),
         price("e", TokenRates{1e300, 1.0, std::nullopt, std::nullopt})});
    EXPECT_EQ(writer.writePrices(unusable, db::PriceModelSource::builtin, fetched), 0);
    EXPECT_EQ(rowsOf(db::PriceModelSource::builtin), builtin);

    // Another source never touches these rows; within one, a later row of the same name wins, off-peak
    // rates stand in for missing standard ones and half a micro-dollar rounds away from zero.
    const auto fetchedTable = table({price("m", TokenRates{1.0, 1.0, std::nullopt, std::nullopt}),
                                     price("m", std::nullopt, TokenRates{0.0000005, 2.0, std::nullopt, -1.0},
                                           TokenRates{9.0, 9.0, std::nullopt, std::nullopt})});
    // The result counts accepted entries, not the rows left: both entries named "m" are accepted,
    // yet one row remains. The second one wins with its off-peak input of 0.0000005, which scales
    // to 0.5 and rounds to 1. Its negative cache write rate is dropped by itself and does not make
    // the model unusable.
    EXPECT_EQ(writer.writePrices(fetchedTable, db::PriceModelSource::litellm, fetched), 2);
    const auto litellm = rowsOf(db::PriceModelSource::litellm);
    ASSERT_EQ(litellm.size(), 1u);
    EXPECT_EQ(litellm[0].inputMicrosPerMtok, 1);
    EXPECT_EQ(litellm[0].outputMicrosPerMtok, 2'000'000);
    EXPECT_FALSE(litellm[0].cacheReadMicrosPerMtok);
    EXPECT_FALSE(litellm[0].cacheWriteMicrosPerMtok);
    EXPECT_EQ(rowsOf(db::PriceModelSource::builtin), builtin);

    // A new table of a source replaces that source's rows.
    EXPECT_EQ(writer.writePrices(table({price("n", rates)}), db::PriceModelSource::litellm, fetched), 1);
    ASSERT_EQ(rowsOf(db::PriceModelSource::litellm).size(), 1u);
    EXPECT_EQ(rowsOf(db::PriceModelSource::litellm)[0].model, "n");

    // The callback returns an empty pointer, as when no database is open. The write then reports
    // 0, the same answer as for a table with nothing storable.
    const UsageStoreWriter closed{[] { return std::shared_ptr<db::KXDB>(); },
                                  [] { return system_clock::now(); }};
    EXPECT_EQ(closed.writePrices(table({price("n", rates)}), db::PriceModelSource::litellm, fetched), 0);
}

TEST_F(StoreWriterFixture, SwitchesReadTheSettingsRowThenTheLegacyKeyThenOn) {
    platform::InMemoryDefaultsStore defaults;
    const std::string key = UsageSettings::agentSettingKey("codex");
    const std::string legacy = UsageSettings::agentLegacyKey("codex");
    EXPECT_EQ(key, "usage.agent_enabled.codex");
    EXPECT_EQ(legacy, "usageAgentEnabled.codex");
    EXPECT_TRUE(UsageSettings::boolValue(key, legacy, defaults, database));
    // A null database skips the row lookup and still falls through to the legacy key and the
    // default.
    EXPECT_TRUE(UsageSettings::boolValue(key, legacy, defaults, nullptr));

    defaults.set(legacy, false);
    EXPECT_FALSE(UsageSettings::boolValue(key, legacy, defaults, database));
    // A value of the wrong type counts as absent, so the answer is the default, on, and not a
    // reading of the text as off.
    defaults.set(legacy, "no"); // not a Boolean
    EXPECT_TRUE(UsageSettings::boolValue(key, legacy, defaults, database));

    // Writing stores both; the row wins over the legacy value.
    UsageSettings::setBool(key, legacy, false, defaults, database,
                           system_clock::time_point(milliseconds(1000)));
    EXPECT_EQ(defaults.value(legacy), platform::DefaultsValue(false));
    // The legacy value is set to the opposite of the row, so the result tells which of the two was
    // read.
    defaults.set(legacy, true);
    EXPECT_FALSE(UsageSettings::boolValue(key, legacy, defaults, database));
    // A second write updates the same row: the revision goes from 1 to 2 and the update time to
    // 2000, while the creation time stays at 1000.
    UsageSettings::setBool(key, legacy, true, defaults, database,
                           system_clock::time_point(milliseconds(2000)));
    const auto row = database->st().setting(db::SettingSurface::mac, key);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->valueJSON, "true");
    EXPECT_EQ(row->rev, 2);
    EXPECT_EQ(row->createdMs, 1000);
    EXPECT_EQ(row->updatedMs, 2000);
    EXPECT_EQ(row->scope, db::SettingScope::device);

    // Other spellings and deleted rows are not recognised: the legacy value or on decides.
    defaults.remove(legacy);
    // The row text must be exactly true or false. A quoted "false" is a JSON string, not a
    // Boolean, so it does not switch anything off.
    for (const std::string text : {"1", "\"false\"", "null"}) {
        database->st().setSetting(db::SettingSurface::mac, key, db::SettingScope::device, text, 3000);
        EXPECT_TRUE(UsageSettings::boolValue(key, legacy, defaults, database)) << text;
    }
    // The row says false before it is removed. Reading true afterwards shows that the value of a
    // deleted row is no longer used.
    database->st().setSetting(db::SettingSurface::mac, key, db::SettingScope::device, "false", 4000);
    database->st().removeSetting(db::SettingSurface::mac, key, 5000);
    EXPECT_TRUE(UsageSettings::boolValue(key, legacy, defaults, database));
}

TEST_F(StoreWriterFixture, AlertStoreNeverFails) {
    const auto now = system_clock::time_point(milliseconds(1'790'000'000'000));
    // Without a database, loading gives the default settings, saving gives false and evaluating
    // gives no alerts, so callers need no null check of their own.
    const UsageAlertStore none{nullptr, "m1", domain::AppCalendar{}};
    EXPECT_EQ(none.loadSettings(now), kit::UsageAlertSettings{});
    EXPECT_TRUE(none.loadSettings(now).quotaEnabled);
    EXPECT_FALSE(none.loadSettings(now).dailyCostEnabled);
    EXPECT_FALSE(none.saveSettings(kit::UsageAlertSettings{}, now));
    EXPECT_TRUE(none.evaluate(kit::UsageSnapshotV2{}, now).empty());

    const UsageAlertStore store{database, "m1", domain::AppCalendar{}};
    kit::UsageAlertSettings settings;
    settings.dailyCostEnabled = true;
    settings.dailyCostTotalUSD = 5;
    settings.dailyCostAgentUSD = {{"claude", 2}};
    EXPECT_TRUE(store.saveSettings(settings, now));
    EXPECT_EQ(store.loadSettings(now), settings);

    // A database the service cannot write gives false, not an error.
    database->close();
    EXPECT_FALSE(store.saveSettings(settings, now));
    EXPECT_EQ(store.loadSettings(now), kit::UsageAlertSettings{});
}
