/*
 * A row of views that own no text, so the strings behind them must outlive it; surface and key
 * together identify the setting.
 */
#pragma once
// One built-in setting definition, written into setting_def by the seeder.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::db {

struct KXSeedSettingDef {
    std::string_view surface;
    std::string_view key;
    std::string_view scope;
    std::string_view valueType;
    std::optional<std::string_view> defaultJSON;
    std::optional<std::string_view> enumJSON;
    std::string_view backedBy;
    std::optional<std::string_view> backingRef;
    std::optional<std::string_view> legacyKey;
    std::string_view groupKey;
    // Held as an integer so that it compares directly with the ui_visible column.
    std::int64_t uiVisible;
    std::optional<std::string_view> requiresModule;
};

} // namespace zentrova::db
