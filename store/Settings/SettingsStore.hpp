#pragma once
// The one place through which a surface reads, writes, resets and observes its settings by registry
// key. Where a value lives follows the key's backing and the settings slice's mode: a row of the
// setting table of the signed-in account's database, the earlier user-defaults storage through the
// legacy carrier, or another table through an optional table backing. The store keeps no values and
// no database: every operation asks its database provider anew. Any thread may call it; observer
// callbacks run on the thread of the change that caused them. Make stores with std::make_shared:
// change streams hold their store weakly.

#include "store/Conversation/SliceFlag.hpp"
#include "store/Settings/AnySettingKey.hpp"
#include "store/Settings/SettingChangeStream.hpp"
#include "store/Settings/SettingDefinition.hpp"
#include "store/Settings/SettingKey.hpp"
#include "store/Settings/SettingStoreError.hpp"
#include "store/Settings/SettingTableBacking.hpp"
#include "store/Settings/SettingsLegacyCarrier.hpp"
#include "store/Settings/SettingsSyncCoalescer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class KXStoreProvider;

class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Now = std::function<std::int64_t()>;
    using Observer = std::function<void(const SettingValue&)>;

    /// The key of the account settings document.
    static constexpr std::string_view kvKey = "zentrova.prefs.v1";

    /// Throws std::invalid_argument without a database provider.
    SettingsStore(db::SettingSurface surface, SliceFlag sliceFlag, DatabaseProvider databaseProvider,
                  std::shared_ptr<SettingsLegacyCarrier> legacy,
                  std::shared_ptr<SettingTableBacking> tableBacking = {},
                  std::optional<std::string> deviceID = {}, Now now = wallClockMs);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    /// The current database of `provider`, asked at every call; `provider` must outlive the store.
    static DatabaseProvider currentDatabaseOf(KXStoreProvider& provider);
    static std::int64_t wallClockMs();

    /// The surface's shared store, made on first use over the standard user-defaults store and
    /// `provider`'s current database.
    static std::shared_ptr<SettingsStore> shared(db::SettingSurface surface, KXStoreProvider& provider);
    static void replaceShared(std::shared_ptr<SettingsStore> store, db::SettingSurface surface);

    SliceMode mode() const;
    db::SettingSurface surface() const { return surface_; }
    const SliceFlag& sliceFlag() const { return sliceFlag_; }
    SettingsSyncCoalescer& syncCoalescer() const { return *syncCoalescer_; }

    // Typed operations.
    /// The typed value; the key's default when the stored value is of another kind. Never fails.
    template <SettingValueConvertible T>
    T value(const SettingKey<T>& key) const {
        auto typed = SettingValueTraits<T>::fromSettingValue(rawValue(key));
        return typed ? std::move(*typed) : key.defaultValue();
    }
    /// Writes the typed value; throws as setRaw does (an absent optional is refused but for JSON).
    template <SettingValueConvertible T>
    void set(const SettingKey<T>& key, const std::type_identity_t<T>& value) {
        setRaw(key, SettingValueTraits<T>::toSettingValue(value));
    }
    /// The key's later changes as typed values.
    template <SettingValueConvertible T>
    SettingChangeStream<T> observe(const SettingKey<T>& key) {
        return SettingChangeStream<T>(observeRaw(key));
    }

    // Untyped operations.
    /// The stored value, the earlier storage's value or the default, by backing and mode; never fails.
    SettingValue rawValue(const AnySettingKey& key) const;
    /// Throws SettingStoreError, or what the table backing throws.
    void setRaw(const AnySettingKey& key, const SettingValue& value);
    /// Throws SettingStoreError.
    void reset(const AnySettingKey& key);
    SettingValueStream observeRaw(const AnySettingKey& key);
    /// The key's usable legacy key, or nothing when its legacy text is a note, a file field or
    /// several keys.
    static std::optional<std::string> resolvedLegacyKey(const AnySettingKey& key);

    // Settings screens and the account settings document.
    /// The store surface's definitions, optionally of one group; hidden ones only when asked for. From
    /// the database when one is open (empty when it cannot be read), else from the registry.
    std::vector<SettingDefinition> definitions(const std::optional<std::string>& groupKey,
                                               bool includeHidden) const;
    /// The document of the account-scope rows over `previous`; marks the exported rows synced.
    /// Throws SettingsKVDocError::tooLarge (after recording it) or the database's error.
    std::string exportKVDoc(const std::optional<std::string>& previous);
    /// Applies the received document's winning entries in one transaction; the changed keys, sorted.
    /// Throws the database's error, having applied nothing.
    std::vector<std::string> mergeKVDoc(std::string_view bytes);

    /// The number of callbacks registered for the key.
    std::size_t observerCount(const AnySettingKey& key) const;

private:
    SettingValue rawValue(const AnySettingKey& key, const SettingValue& fallback) const;
    std::optional<SettingValue> storedValue(const AnySettingKey& key, db::KXDB* database) const;
    std::optional<SettingValue> legacyValue(const AnySettingKey& key) const;
    bool liveRowExists(const AnySettingKey& key, db::KXDB* database) const;
    void upsert(const AnySettingKey& key, const SettingValue& value, db::KXDB& database,
                std::int64_t now) const;
    SettingDefinition dynamicDefinition(const AnySettingKey& key) const;
    std::vector<SettingDefinition> loadDefinitions(db::KXDB& database,
                                                   const std::optional<std::string>& groupKey) const;
    std::vector<SettingDefinition> fallbackDefinitions(const std::optional<std::string>& groupKey) const;
    static const SettingKeyMetadata* metadata(std::string_view key);

    static std::string observerKey(db::SettingSurface surface, std::string_view key);
    std::uint64_t addObserver(const std::string& observerKey, Observer callback);
    void removeObserver(const std::string& observerKey, std::uint64_t token);
    void notifyObservers(const std::string& observerKey, const SettingValue& value) const;

    db::SettingSurface surface_;
    SliceFlag sliceFlag_;
    std::unique_ptr<SettingsSyncCoalescer> syncCoalescer_;
    DatabaseProvider databaseProvider_;
    std::shared_ptr<SettingsLegacyCarrier> legacy_;
    std::shared_ptr<SettingTableBacking> tableBacking_;
    std::optional<std::string> deviceID_;
    Now now_;

    mutable std::mutex lock_;
    std::map<std::string, std::map<std::uint64_t, Observer>> observers_;
    std::uint64_t nextToken_ = 1;
};

} // namespace zentrova::store
