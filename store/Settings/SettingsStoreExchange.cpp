// The settings store's definition listing and its exchange of the account settings document.

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "store/Settings/DynamicSettingKey.hpp"
#include "store/Settings/SettingKeys.hpp"
#include "store/Settings/SettingsKVDoc.hpp"
#include "store/Settings/SettingsKVDocError.hpp"
#include "store/Settings/SettingsStore.hpp"

#include <algorithm>

namespace zentrova::store {

using db::SQLiteValue;

namespace {

std::string raw(db::SettingSurface surface) {
    return std::string(db::rawValue(surface));
}

// Export and merge both read through this one query: live account-scope rows of every surface,
// with no filter on surface_. Callers store the rows by key alone, so when a key has rows on two
// surfaces, the one whose surface sorts last replaces the other. The ORDER BY makes that choice
// repeatable.
constexpr std::string_view accountRows =
    "SELECT \"surface\", \"key\", \"value_json\", \"updated_ms\", \"origin_device_id\", \"synced_ms\" FROM "
    "\"setting\" WHERE \"scope\" = 'account' AND \"deleted_ms\" IS NULL ORDER BY \"key\", \"surface\"";

// The row must carry the columns accountRows selects. A NULL origin_device_id stays an empty
// optional and does not turn into an empty string.
SettingsKVDoc::Entry entryOf(const db::SQLiteRow& row) {
    return SettingsKVDoc::Entry{.valueJSON = row.text("value_json"),
                                .updatedMs = row.int64("updated_ms"),
                                .originDeviceID = row.optionalText("origin_device_id")};
}

} // namespace

// MARK: definitions

std::vector<SettingDefinition> SettingsStore::definitions(const std::optional<std::string>& groupKey,
                                                          bool includeHidden) const {
    std::vector<SettingDefinition> out;
    // The key registry answers only when there is no database. If there is one and loadDefinitions
    // throws, the list is empty and the registry is not consulted, so an empty result can mean a
    // failed read as well as a group without definitions.
    if (auto database = databaseProvider_()) {
        try {
            out = loadDefinitions(*database, groupKey);
        } catch (...) {
            return {};
        }
    } else {
        out = fallbackDefinitions(groupKey);
    }
    // Runs after either source has answered, so both lists obey the same isVisible rule.
    if (!includeHidden)
        std::erase_if(out, [](const SettingDefinition& d) { return !d.isVisible(); });
    return out;
}

std::vector<SettingDefinition>
SettingsStore::loadDefinitions(db::KXDB& database, const std::optional<std::string>& groupKey) const {
    // The joins are LEFT joins so that a definition stays listed when it has no effective value or
    // requires no module. The joined columns are then NULL, which is why they are read below with
    // the optional accessors.
    std::string sql =
        "SELECT d.\"surface\", d.\"key\", d.\"scope\", d.\"value_type\", d.\"backed_by\", d.\"backing_ref\", "
        "d.\"legacy_key\", d.\"group_key\", d.\"ui_visible\", d.\"requires_module\", d.\"default_json\", "
        "d.\"enum_json\", e.\"value_json\" AS \"effective_json\", e.\"is_set\" AS \"is_set\", "
        "m.\"module_id\" AS "
        "\"listed_module\", m.\"visible\" AS \"module_visible\" FROM \"setting_def\" d LEFT JOIN "
        "\"v_setting_effective\" e ON e.\"surface\" = d.\"surface\" AND e.\"key\" = d.\"key\" LEFT JOIN "
        "\"v_module_visibility\" m ON m.\"module_id\" = d.\"requires_module\" WHERE d.\"surface\" = ? AND "
        "d.\"deprecated_ms\" IS NULL";
    std::vector<SQLiteValue> values{raw(surface_)};
    // Placeholders are positional: the surface is bound first, so the condition and its value have
    // to be appended together and in this order.
    if (groupKey) {
        sql += " AND d.\"group_key\" = ?";
        values.emplace_back(*groupKey);
    }
    sql += " ORDER BY d.\"group_key\", d.\"key\"";
    std::vector<SettingDefinition> out;
    for (const auto& row : database.query(sql, values)) {
        SettingDefinition d;
        d.surface = row.enumeration<db::SettingSurface>("surface", "setting_def");
        d.key = row.text("key");
        d.scope = row.enumeration<db::SettingScope>("scope", "setting_def");
        d.valueType = row.enumeration<db::SettingDefValueType>("value_type", "setting_def");
        d.backedBy = row.enumeration<db::SettingDefBackedBy>("backed_by", "setting_def");
        d.backingRef = row.optionalText("backing_ref");
        d.legacyKey = row.optionalText("legacy_key");
        d.groupKey = row.text("group_key");
        d.uiVisible = row.int64("ui_visible") != 0;
        d.requiresModule = row.optionalText("requires_module");
        // No required module means visible. A required module that the view does not list means
        // hidden, and a listed one follows its flag, with NULL read as 0 and therefore hidden.
        if (!d.requiresModule)
            d.moduleVisible = true;
        else if (!row.optionalText("listed_module"))
            d.moduleVisible = false;
        else
            d.moduleVisible = row.optionalInt64("module_visible").value_or(0) != 0;
        d.defaultJSON = row.optionalText("default_json");
        d.enumJSON = row.optionalText("enum_json");
        d.effectiveValueJSON = row.optionalText("effective_json");
        // NULL here means the join found no effective row, which counts as not set.
        d.isSet = row.optionalInt64("is_set").value_or(0) != 0;
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<SettingDefinition>
SettingsStore::fallbackDefinitions(const std::optional<std::string>& groupKey) const {
    std::vector<SettingDefinition> out;
    // Entries keep the registry's order; they are not sorted by group and key as the query's rows
    // are.
    for (const auto& key : SettingKeys::all()) {
        const auto& m = key->metadata();
        if (key->surface() != surface_ || (groupKey && m.groupKey != *groupKey))
            continue;
        // Effective values and module visibility come from the database, so without it nothing is
        // reported as set and a definition that requires a module gets moduleVisible false.
        out.push_back(SettingDefinition{.surface = key->surface(),
                                        .key = key->key(),
                                        .scope = m.scope,
                                        .valueType = m.valueType,
                                        .backedBy = m.backedBy,
                                        .backingRef = m.backingRef,
                                        .legacyKey = m.legacyKey,
                                        .groupKey = m.groupKey,
                                        .uiVisible = m.uiVisible,
                                        .requiresModule = m.requiresModule,
                                        .moduleVisible = !m.requiresModule.has_value(),
                                        .defaultJSON = m.registryDefaultJSON,
                                        .enumJSON = std::nullopt,
                                        .effectiveValueJSON = std::nullopt,
                                        .isSet = false});
    }
    return out;
}

// Exact keys are tried over the whole registry before any pattern, so a key that also fits a
// pattern still gets its own metadata. Among patterns the first match in registry order wins. The
// result points into the registry and is null for an unknown key.
const SettingKeyMetadata* SettingsStore::metadata(std::string_view key) {
    const auto& all = SettingKeys::all();
    for (const auto& candidate : all)
        if (candidate->key() == key)
            return &candidate->metadata();
    for (const auto& candidate : all) {
        const auto& pattern = candidate->metadata().pattern;
        // Only the text before the first '<' is compared: a pattern "a.<id>" is cut to "a.", which
        // "a.7" starts with. A pattern without '<' is used whole, still as a prefix.
        if (pattern && key.starts_with(std::string_view(*pattern).substr(0, pattern->find('<'))))
            return &candidate->metadata();
    }
    return nullptr;
}

// MARK: the account settings document

std::string SettingsStore::exportKVDoc(const std::optional<std::string>& previous) {
    auto database = databaseProvider_();
    // With the slice off or no database the result is an empty document; entries in previous are
    // neither decoded nor carried over.
    if (mode() == SliceMode::off || !database)
        return SettingsKVDoc{}.encoded(SettingsKVDoc::maxBytes);
    // Starting from previous keeps its entries for keys that have no live account row here; the
    // loop below overwrites the rest. Decoding stands outside the try block, so its errors reach
    // the caller without a diagnostic event.
    SettingsKVDoc doc =
        SettingsKVDoc::decode(previous ? std::optional<std::string_view>(*previous) : std::nullopt);
    const std::int64_t now = now_();
    try {
        // Reading and marking share one transaction, and only the rows read are marked, as they were
        // read: a row written meanwhile stays unsynced for the next export.
        return database->transaction([&](db::KXDB& db) {
            auto rows = db.query(std::string(accountRows));
            for (const auto& row : rows)
                doc.settings[row.text("key")] = entryOf(row);
            // Encoding comes before the marking: when the document is over maxBytes this throws
            // before any UPDATE has run, and the rows stay due for export.
            std::string bytes = doc.encoded(SettingsKVDoc::maxBytes);
            for (const auto& row : rows) {
                // A row already marked keeps its earlier synced_ms, though its value is still part
                // of the document.
                if (row.optionalInt64("synced_ms"))
                    continue;
                // Matching updated_ms ties the mark to the version that was read: a row read at
                // 100 that now holds 200 matches nothing and stays unsynced.
                db.execute(
                    "UPDATE \"setting\" SET \"synced_ms\" = ? WHERE \"surface\" = ? AND \"key\" = ? AND "
                    "\"scope\" = 'account' AND \"synced_ms\" IS NULL AND \"deleted_ms\" IS NULL AND "
                    "\"updated_ms\" = ?",
                    {now, row.text("surface"), row.text("key"), row.int64("updated_ms")});
            }
            return bytes;
        });
    } catch (const SettingsKVDocError& error) {
        // Recorded after the exception has left the transaction, so that undoing the transaction
        // does not take the diagnostics with it. Other document errors are not recorded; all of
        // them are rethrown.
        if (error.code == SettingsKVDocError::Code::tooLarge) {
            db::KXDBDiagnostics::logEvent(*database, {.eventID = std::nullopt,
                                                      .atMs = now,
                                                      .kind = "settings_kv_too_large",
                                                      .errorDomain = "settings",
                                                      .rawReason = "setting"});
            db::KXDBDiagnostics::incrementCounter(*database, "settings_kv_too_large", 1, now);
        }
        throw;
    }
}

std::vector<std::string> SettingsStore::mergeKVDoc(std::string_view bytes) {
    auto database = databaseProvider_();
    // Read once, so the check below and the decision about the earlier storage after the commit
    // rest on the same mode.
    const SliceMode current = mode();
    if (current == SliceMode::off || !database)
        return {};
    // Decoded before the transaction opens: a document that cannot be decoded throws with nothing
    // written.
    const SettingsKVDoc received = SettingsKVDoc::decode(bytes);
    // What the steps after the commit need for each accepted key. The metadata pointer is borrowed
    // from the key registry, not owned.
    struct Applied {
        std::string key;
        const SettingKeyMetadata* metadata;
        SettingValue value;
    };
    std::vector<Applied> applied;
    const std::int64_t now = now_();
    // The whole document is applied or nothing is; the earlier storage and the observers hear of it
    // only once it has committed.
    database->transaction([&](db::KXDB& db) {
        std::map<std::string, SettingsKVDoc::Entry> local;
        for (const auto& row : db.query(std::string(accountRows)))
            local[row.text("key")] = entryOf(row);
        for (const auto& [key, entry] : received.settings) {
            // Keys without metadata, or whose scope is not account, are skipped: they are not
            // stored and do not appear in the returned list.
            const SettingKeyMetadata* m = metadata(key);
            if (!m || m->scope != db::SettingScope::account)
                continue;
            // When a live local row exists, remoteWins decides between the two entries; if the
            // received one loses, the local row stays untouched.
            auto mine = local.find(key);
            if (mine != local.end() && !SettingsKVDoc::remoteWins(entry, mine->second))
                continue;
            // The row keeps the received updated_ms, not the local time, so later comparisons use
            // the time of the original change. Setting synced_ms to now marks it as already
            // exchanged. A new row starts at rev 0; an existing one goes up by 1, say from 3 to 4,
            // and keeps its created_ms.
            db.execute(
                "INSERT INTO \"setting\" (\"surface\", \"key\", \"scope\", \"value_json\", \"v\", "
                "\"updated_ms\", "
                "\"synced_ms\", \"created_ms\", \"rev\", \"deleted_ms\", \"origin_device_id\") VALUES (?, ?, "
                "'account', ?, 1, ?, ?, ?, 0, NULL, ?) ON CONFLICT (\"surface\", \"key\") DO UPDATE SET "
                "\"value_json\" = excluded.\"value_json\", \"updated_ms\" = excluded.\"updated_ms\", "
                "\"synced_ms\" "
                "= excluded.\"synced_ms\", \"rev\" = \"setting\".\"rev\" + 1, \"deleted_ms\" = NULL, "
                "\"origin_device_id\" = excluded.\"origin_device_id\"",
                {raw(m->surface), key, entry.valueJSON, entry.updatedMs, now, now,
                 entry.originDeviceID ? SQLiteValue(*entry.originDeviceID) : SQLiteValue()});
            applied.push_back({key, m, SettingValue::parse(entry.valueJSON)});
        }
    });
    std::vector<std::string> keys;
    for (const auto& change : applied) {
        // The concrete key comes from the document, while the metadata may belong to a pattern
        // that covers many keys.
        DynamicSettingKey key(change.metadata->surface, change.key, *change.metadata, SettingValue());
        // The earlier storage is written only with the slice on, a carrier present and a legacy
        // key resolved. Observers are told in any case.
        if (current == SliceMode::on && legacy_) {
            if (auto legacyKey = resolvedLegacyKey(key))
                legacy_->write(change.value, key.surface(), *legacyKey, change.metadata->valueType);
        }
        notifyObservers(observerKey(key.surface(), key.key()), change.value);
        keys.push_back(change.key);
    }
    // The caller gets the accepted keys in sorted order; the list is empty when no received entry
    // was applied.
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace zentrova::store
