/*
 * Routes each read, write and reset of a setting to the storage that its backing and the slice
 * mode call for, then tells the observers. Table-backed keys go to the table backing, and ordinary
 * ones to the earlier storage, the setting table or both. A change reaches the earlier storage
 * before the database, and a failed database write is an error only where later reads would not
 * show the change. Sync marks and observer calls come last, so a change that throws on the way
 * produces neither. One mutex guards the observers, another the shared stores.
 */
#include "store/Settings/SettingsStore.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "kit/Prefs/StandardDefaults.hpp"
#include "store/Conversation/DBTransactionHelper.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "store/Settings/ShadowCompare.hpp"
#include "store/Settings/UserDefaultsSettingsLegacyCarrier.hpp"

#include <chrono>
#include <stdexcept>

namespace zentrova::store {

using db::SettingDefBackedBy;
using db::SQLiteValue;

namespace {

std::string raw(db::SettingSurface surface) {
    return std::string(db::rawValue(surface));
}

// Held while a shared store is looked up and built, so two threads that ask first for the same
// surface get one store.
std::mutex sharedLock;
std::map<db::SettingSurface, std::shared_ptr<SettingsStore>>& sharedStores() {
    static std::map<db::SettingSurface, std::shared_ptr<SettingsStore>> stores;
    return stores;
}

// Keys with these backings have no storage here: reads answer the fallback, while writes and
// resets throw notWritable.
bool isDerivedOrExternal(SettingDefBackedBy backedBy) {
    return backedBy == SettingDefBackedBy::derived || backedBy == SettingDefBackedBy::external;
}

} // namespace

// An empty clock is replaced by the wall clock, so now_ can be called without a check. The legacy
// carrier, the table backing and the device id may be absent, and each use tests for that.
SettingsStore::SettingsStore(db::SettingSurface surface, SliceFlag sliceFlag,
                             DatabaseProvider databaseProvider, std::shared_ptr<SettingsLegacyCarrier> legacy,
                             std::shared_ptr<SettingTableBacking> tableBacking,
                             std::optional<std::string> deviceID, Now now)
    : surface_(surface)
    , sliceFlag_(sliceFlag)
    , syncCoalescer_(std::make_unique<SettingsSyncCoalescer>(SettingsSyncCoalescer::defaultIntervalMs))
    , databaseProvider_(std::move(databaseProvider))
    , legacy_(std::move(legacy))
    , tableBacking_(std::move(tableBacking))
    , deviceID_(std::move(deviceID))
    , now_(now ? std::move(now) : Now(wallClockMs)) {
    if (!databaseProvider_)
        throw std::invalid_argument("a settings store needs its database provider");
}

// Captures the provider rather than a database, so a change of the current database is seen at the
// next operation.
SettingsStore::DatabaseProvider SettingsStore::currentDatabaseOf(KXStoreProvider& provider) {
    return [&provider] { return provider.current(); };
}

std::int64_t SettingsStore::wallClockMs() {
    using namespace std::chrono;
    // The system clock is needed because these times are stored in rows and must mean the same
    // after a restart. It can step backwards when the clock is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<SettingsStore> SettingsStore::shared(db::SettingSurface surface, KXStoreProvider& provider) {
    std::lock_guard guard(sharedLock);
    auto& stores = sharedStores();
    // A store that already exists is returned as it is, and the provider passed in this call is
    // then ignored.
    if (auto found = stores.find(surface); found != stores.end())
        return found->second;
    auto& defaults = kit::StandardDefaults::store();
    // Made without a table backing or a device id, so writes to table-backed keys throw
    // readOnlyTableBacked and rows are written with a null origin.
    auto store =
        std::make_shared<SettingsStore>(surface, SliceFlag(defaults), currentDatabaseOf(provider),
                                        std::make_shared<UserDefaultsSettingsLegacyCarrier>(defaults));
    stores.emplace(surface, store);
    return store;
}

// Code that already holds the previous store keeps using it, and observers registered there are
// not carried over.
void SettingsStore::replaceShared(std::shared_ptr<SettingsStore> store, db::SettingSurface surface) {
    std::lock_guard guard(sharedLock);
    sharedStores()[surface] = std::move(store);
}

SliceMode SettingsStore::mode() const {
    return sliceFlag_.mode(SliceName::settings);
}

// MARK: reading

SettingValue SettingsStore::rawValue(const AnySettingKey& key) const {
    return rawValue(key, key.defaultSettingValue());
}

SettingValue SettingsStore::rawValue(const AnySettingKey& key, const SettingValue& fallback) const {
    const auto& metadata = key.metadata();
    if (isDerivedOrExternal(metadata.backedBy))
        return fallback;
    if (metadata.backedBy == SettingDefBackedBy::table) {
        if (tableBacking_) {
            try {
                if (auto value = tableBacking_->read(dynamicDefinition(key)))
                    return *value;
            } catch (...) {
                // A backing that cannot read answers nothing; the earlier storage or the default answers.
            }
        }
        return legacyValue(key).value_or(fallback);
    }
    switch (mode()) {
    case SliceMode::off:
        return legacyValue(key).value_or(fallback);
    case SliceMode::on: {
        // The local pointer keeps the database alive during the query, since storedValue takes a
        // bare pointer. With no database, or no live row, the earlier storage answers.
        auto database = databaseProvider_();
        if (auto stored = storedValue(key, database.get()))
            return *stored;
        return legacyValue(key).value_or(fallback);
    }
    case SliceMode::shadow:
        break;
    }
    // In shadow mode a key without a usable legacy key has its value in the database alone, so the
    // row answers and there is nothing to compare.
    if (!resolvedLegacyKey(key)) {
        auto database = databaseProvider_();
        return storedValue(key, database.get()).value_or(fallback);
    }
    auto legacy = legacyValue(key);
    SettingValue answer = legacy.value_or(fallback);
    auto database = databaseProvider_();
    if (database) {
        // A missing row takes the answer itself, so it does not count as a difference. With 3 in
        // the earlier storage and no row, 3 is compared with 3; with a row of 4, 3 is compared
        // with 4. The caller gets 3 both times.
        SettingValue dbAnswer = storedValue(key, database.get()).value_or(answer);
        ShadowCompare<SettingValue>{.legacy = answer,
                                    .db = dbAnswer,
                                    .slice = SliceName::settings,
                                    .entityKind = "setting",
                                    .database = *database,
                                    .now = now_(),
                                    .calendar = domain::AppCalendar::current(),
                                    .eventLimit = ShadowCompareDefaults::maxEventsPerSlicePerDay}
            .compare();
    }
    return answer;
}

// Nothing means no database, no live row or a failed read, and callers fall back alike for all
// three. A reset row keeps its place in the table but has deleted_ms set, so it is passed over
// here.
std::optional<SettingValue> SettingsStore::storedValue(const AnySettingKey& key, db::KXDB* database) const {
    if (!database)
        return std::nullopt;
    try {
        auto row =
            database->queryOne("SELECT \"value_json\" FROM \"setting\" WHERE \"surface\" = ? AND \"key\" = ? "
                               "AND \"deleted_ms\" IS NULL",
                               {raw(key.surface()), key.key()});
        if (!row)
            return std::nullopt;
        // Stored text that is not JSON reads as null, a value of its own: neither the earlier
        // storage nor the default answers for it.
        return SettingValue::parse(row->text("value_json"));
    } catch (...) {
        // A failed read is recorded before the fallback answers, as the caller cannot tell it from
        // a missing row.
        db::KXDBDiagnostics::logEvent(*database, {.eventID = std::nullopt,
                                                  .atMs = now_(),
                                                  .kind = "db_read_failed",
                                                  .errorDomain = "settings",
                                                  .rawReason = "setting"});
        return std::nullopt;
    }
}

std::optional<SettingValue> SettingsStore::legacyValue(const AnySettingKey& key) const {
    auto legacyKey = resolvedLegacyKey(key);
    if (!legacyKey || !legacy_)
        return std::nullopt;
    const auto type = key.metadata().valueType;
    auto value = legacy_->read(key.surface(), *legacyKey, type);
    if (!value)
        return std::nullopt;
    // Coerced here even though the carrier was given the type, so a value that does not fit reads
    // as absent rather than as the wrong kind.
    return value->coerced(type);
}

// Tells whether a row would still answer a read in on mode. setRaw and reset ask it after a
// database write that did not go through.
bool SettingsStore::liveRowExists(const AnySettingKey& key, db::KXDB* database) const {
    if (!database)
        return false;
    try {
        return database
            ->queryOne("SELECT 1 AS \"live\" FROM \"setting\" WHERE \"surface\" = ? AND \"key\" = ? AND "
                       "\"deleted_ms\" IS NULL",
                       {raw(key.surface()), key.key()})
            .has_value();
    } catch (...) {
        // A database that cannot be read answers no row, so reads fall back as they do here.
        return false;
    }
}

// MARK: writing

void SettingsStore::upsert(const AnySettingKey& key, const SettingValue& value, db::KXDB& database,
                           std::int64_t now) const {
    // Inserts the row or updates it in one statement. The first write gives rev 0 and the next
    // gives rev 1. An update clears synced_ms, so the row counts as not yet synced, and clears
    // deleted_ms, so a reset setting comes back to life. created_ms is not in the update list and
    // keeps the time of the first write.
    database.execute(
        "INSERT INTO \"setting\" (\"surface\", \"key\", \"scope\", \"value_json\", \"v\", \"updated_ms\", "
        "\"synced_ms\", \"created_ms\", \"rev\", \"deleted_ms\", \"origin_device_id\") VALUES (?, ?, ?, ?, "
        "1, ?, "
        "NULL, ?, 0, NULL, ?) ON CONFLICT (\"surface\", \"key\") DO UPDATE SET \"scope\" = "
        "excluded.\"scope\", "
        "\"value_json\" = excluded.\"value_json\", \"updated_ms\" = excluded.\"updated_ms\", \"synced_ms\" = "
        "NULL, "
        "\"rev\" = \"setting\".\"rev\" + 1, \"deleted_ms\" = NULL, \"origin_device_id\" = "
        "excluded.\"origin_device_id\"",
        {raw(key.surface()), key.key(), std::string(db::rawValue(key.metadata().scope)), value.jsonString(),
         now, now, deviceID_ ? SQLiteValue(*deviceID_) : SQLiteValue()});
}

void SettingsStore::setRaw(const AnySettingKey& key, const SettingValue& value) {
    const auto& metadata = key.metadata();
    if (isDerivedOrExternal(metadata.backedBy))
        throw SettingStoreError::notWritable(key.key());
    const std::string observer = observerKey(key.surface(), key.key());
    if (metadata.backedBy == SettingDefBackedBy::table) {
        if (!tableBacking_)
            throw SettingStoreError::readOnlyTableBacked(key.key());
        // The backing gets the value as passed, without coercion, and neither the slice mode nor
        // the sync mark applies. If it throws, observers are not told.
        tableBacking_->write(value, dynamicDefinition(key));
        notifyObservers(observer, value);
        return;
    }
    // Coerced before any storage is touched, so a value of the wrong kind leaves both storages as
    // they were.
    auto brought = value.coerced(metadata.valueType);
    if (!brought)
        throw SettingStoreError::invalidValue(key.key());
    const auto legacyKey = resolvedLegacyKey(key);
    // Read once and used to the end, so a mode switched during the write cannot split it between
    // two sets of rules.
    const SliceMode current = mode();
    if (current == SliceMode::off) {
        if (legacyKey && legacy_)
            legacy_->write(*brought, key.surface(), *legacyKey, metadata.valueType);
        notifyObservers(observer, *brought);
        return;
    }
    auto database = databaseProvider_();
    // One time serves the row, the transaction helper and the sync mark.
    const std::int64_t now = now_();
    // Must come before the database write: when that fails, the check below counts on the earlier
    // storage already holding the new value.
    if (legacyKey && legacy_)
        legacy_->write(*brought, key.surface(), *legacyKey, metadata.valueType);
    auto outcome = DBTransactionHelper{.database = database,
                                       .mode = current,
                                       .slice = SliceName::settings,
                                       .entityKind = "setting",
                                       .now = now}
                       .performDBWrite([&](db::KXDB& db) { upsert(key, *brought, db, now); });
    // Example: a row holds 1 and the write of 2 does not reach the database. In on mode the row
    // still answers 1, so this throws. In shadow mode the earlier storage answers 2, so the write
    // stands. Without a usable legacy key or a carrier it throws in both modes.
    if (outcome != DBWriteOutcome::bothCarriers) {
        // Nothing reached the database: the write holds only where reads answer from the earlier
        // storage (always in shadow mode, in on mode while no live row answers first).
        bool readsAnswerLegacy =
            legacyKey && legacy_ && (current == SliceMode::shadow || !liveRowExists(key, database.get()));
        if (!readsAnswerLegacy)
            throw SettingStoreError::databaseUnavailable();
    }
    // Also reached when the earlier storage alone took the value and reads answer from it.
    if (metadata.scope == db::SettingScope::account)
        syncCoalescer_->markDirty(key.key(), now);
    // Observers get the coerced value, the one that was stored, not the one the caller passed.
    notifyObservers(observer, *brought);
}

// Brings a key back to its default by removing the earlier copy and marking the row as deleted.
// The row itself stays, with a new time and revision, so the reset can be told from a setting that
// was never written.
void SettingsStore::reset(const AnySettingKey& key) {
    const auto& metadata = key.metadata();
    if (isDerivedOrExternal(metadata.backedBy))
        throw SettingStoreError::notWritable(key.key());
    if (metadata.backedBy == SettingDefBackedBy::table) {
        // A table backing is not asked to reset, so the key is refused either way; the error tells
        // whether a backing is present.
        if (tableBacking_)
            throw SettingStoreError::notWritable(key.key());
        throw SettingStoreError::readOnlyTableBacked(key.key());
    }
    const auto legacyKey = resolvedLegacyKey(key);
    if (legacyKey && legacy_)
        legacy_->remove(key.surface(), *legacyKey);
    const SliceMode current = mode();
    if (current != SliceMode::off) {
        auto database = databaseProvider_();
        const std::int64_t now = now_();
        auto outcome =
            DBTransactionHelper{.database = database,
                                .mode = current,
                                .slice = SliceName::settings,
                                .entityKind = "setting",
                                .now = now}
                .performDBWrite([&](db::KXDB& db) {
                    // The last condition makes a repeated reset change nothing: a row at rev 2
                    // goes to 3 on the first reset and stays at 3 on the second, with its times
                    // kept. A later write through upsert takes it to 4 and clears the mark.
                    db.execute("UPDATE \"setting\" SET \"deleted_ms\" = ?, \"updated_ms\" = ?, "
                               "\"synced_ms\" = NULL, \"rev\" = \"rev\" + 1 WHERE \"surface\" = ? AND "
                               "\"key\" = ? AND \"deleted_ms\" IS NULL",
                               {now, now, raw(key.surface()), key.key()});
                });
        // With no database open, liveRowExists answers false, so a reset in on mode stands. In
        // shadow mode without a usable legacy key reads come from the row, so a row that is still
        // live makes the reset fail.
        if (outcome != DBWriteOutcome::bothCarriers) {
            // The reset holds where reads now answer the default: no live row is left to answer, or
            // shadow mode answers from the earlier storage, whose copy is gone.
            bool readsAnswerDefault =
                (current == SliceMode::shadow && legacyKey && legacy_) || !liveRowExists(key, database.get());
            if (!readsAnswerDefault)
                throw SettingStoreError::databaseUnavailable();
        }
        if (metadata.scope == db::SettingScope::account)
            syncCoalescer_->markDirty(key.key(), now);
    }
    // Sent even when nothing was stored under the key, so observers must accept a default they
    // already have.
    notifyObservers(observerKey(key.surface(), key.key()), key.defaultSettingValue());
}

// Describes the key to the table backing from its metadata alone. The effective value is the
// default and isSet is false whatever is stored, so a backing must not take them for the current
// state.
SettingDefinition SettingsStore::dynamicDefinition(const AnySettingKey& key) const {
    const auto& m = key.metadata();
    return SettingDefinition{.surface = key.surface(),
                             .key = key.key(),
                             .scope = m.scope,
                             .valueType = m.valueType,
                             .backedBy = m.backedBy,
                             .backingRef = m.backingRef,
                             .legacyKey = m.legacyKey,
                             .groupKey = m.groupKey,
                             .uiVisible = m.uiVisible,
                             .requiresModule = m.requiresModule,
                             .moduleVisible = true,
                             .defaultJSON = m.registryDefaultJSON,
                             .enumJSON = std::nullopt,
                             .effectiveValueJSON = key.defaultSettingValue().jsonString(),
                             .isSet = false};
}

// MARK: legacy keys

std::optional<std::string> SettingsStore::resolvedLegacyKey(const AnySettingKey& key) {
    const auto& metadata = key.metadata();
    if (!metadata.legacyKey || metadata.legacyKey->empty())
        return std::nullopt;
    std::string text = *metadata.legacyKey;
    std::string_view view = text;
    // The legacy text can be a note, a field inside a file or a list of keys. "a / b" names two
    // keys and "settings.json:x" a file field, so both give nothing, and the key is then handled
    // as one without earlier storage.
    const bool notAKey = view.starts_with("—") || view.find("（") != std::string_view::npos ||
                         view.find(" / ") != std::string_view::npos ||
                         view.find('{') != std::string_view::npos || view.starts_with("settings.json:") ||
                         view.starts_with("schedules.json:") || view.starts_with("skills/") ||
                         view.starts_with("mcp/") || view.ends_with(".json") ||
                         view.find(".json(") != std::string_view::npos ||
                         view.find("SessionWindowView") != std::string_view::npos;
    if (notAKey)
        return std::nullopt;
    // The part of the key after the pattern's fixed beginning fills the placeholders. With pattern
    // "model.<id>", key "model.7" and legacy text "m_<id>", the prefix is "model.", the suffix "7"
    // and the result "m_7". The suffix runs to the end of the key, so text after the placeholder
    // in a pattern would be carried along.
    if (text.find('<') != std::string::npos && metadata.pattern) {
        std::string prefix = metadata.pattern->substr(0, metadata.pattern->find('<'));
        if (key.key().starts_with(prefix)) {
            std::string suffix = key.key().substr(prefix.size());
            for (std::string_view placeholder : {"<id>", "<agent_id>", "<agent>"}) {
                // The search goes on behind the inserted suffix, so a suffix that itself contains
                // the placeholder cannot make the loop run forever.
                for (std::size_t at = text.find(placeholder); at != std::string::npos;
                     at = text.find(placeholder, at + suffix.size()))
                    text.replace(at, placeholder.size(), suffix);
            }
        }
    }
    // A "<" is left when there is no pattern, the prefix does not match or the placeholder has
    // another name. Such text must not be used as a literal key, because different settings would
    // then share it.
    if (text.find('<') != std::string::npos)
        return std::nullopt;
    return text;
}

// MARK: observers

std::string SettingsStore::observerKey(db::SettingSurface surface, std::string_view key) {
    // The surface is part of the name, so equal keys on two surfaces do not share observers.
    return raw(surface) + "|" + std::string(key);
}

std::uint64_t SettingsStore::addObserver(const std::string& observerKey, Observer callback) {
    std::lock_guard guard(lock_);
    // Tokens count up from 1 across all keys of the store and are not reused, so 0 is free to mean
    // "not registered yet". As the map is ordered by token, callbacks run in the order they were
    // added.
    std::uint64_t token = nextToken_++;
    observers_[observerKey].emplace(token, std::move(callback));
    return token;
}

// An unknown key or token is ignored, so removing twice does no harm. The key's empty inner map
// stays behind, and observerCount reads it as 0.
void SettingsStore::removeObserver(const std::string& observerKey, std::uint64_t token) {
    std::lock_guard guard(lock_);
    if (auto found = observers_.find(observerKey); found != observers_.end())
        found->second.erase(token);
}

void SettingsStore::notifyObservers(const std::string& observerKey, const SettingValue& value) const {
    std::vector<Observer> callbacks;
    {
        // The callbacks are copied under the lock and called after it is released, because the
        // mutex is not recursive and a callback may add or remove observers or write a setting. A
        // callback removed by another thread in between can therefore still be called once more.
        std::lock_guard guard(lock_);
        if (auto found = observers_.find(observerKey); found != observers_.end())
            for (const auto& [token, callback] : found->second)
                callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks)
        callback(value);
}

std::size_t SettingsStore::observerCount(const AnySettingKey& key) const {
    std::lock_guard guard(lock_);
    auto found = observers_.find(observerKey(key.surface(), key.key()));
    return found == observers_.end() ? 0 : found->second.size();
}

SettingValueStream SettingsStore::observeRaw(const AnySettingKey& key) {
    std::string observer = observerKey(key.surface(), key.key());
    // The stream's closing function holds the store weakly, so an open stream does not keep the
    // store alive, and closing after the store is gone does nothing.
    std::weak_ptr<SettingsStore> weak = weak_from_this();
    // The closing function has to exist before the feed can be registered, so it shares a token
    // that is filled in afterwards. Until then it holds 0, which matches no observer.
    auto token = std::make_shared<std::uint64_t>(0);
    auto [stream, feed] = SettingValueStream::make([weak, observer, token] {
        if (auto store = weak.lock())
            store->removeObserver(observer, *token);
    });
    *token = addObserver(observer, std::move(feed));
    // A name from a structured binding is not moved on return by itself, so the move is spelled
    // out.
    return std::move(stream);
}

} // namespace zentrova::store
