/*
 * Reads the auto-archive day count through the effective-settings view and writes it to the
 * setting table, tolerating bad text on the way in and clamping on the way out.
 */
#include "store/Conversations/ArchiveSettings.hpp"

#include "db/KXDB.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace zentrova::store::ArchiveSettings {

std::int64_t autoDays(db::KXDB& database) {
    auto row = database.queryOne(
        "SELECT value_json FROM v_setting_effective WHERE surface = 'shared' AND key = ?", {autoDaysKey});
    if (!row)
        return defaultAutoDays;
    std::optional<std::string> text;
    try {
        text = row->optionalText("value_json");
    } catch (...) {
        // A value that cannot be read means the default below.
    }
    if (!text || text->empty())
        return defaultAutoDays;
    std::string_view digits = *text;
    // std::from_chars accepts no plus sign, so it is dropped first and "+14" reads as 14.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be one number in range; "14 days" or "1.5" gives the default.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return defaultAutoDays;
    return value < 0 ? 0 : value;
}

void setAutoDays(std::int64_t days, db::KXDB& database, std::int64_t at) {
    const auto clamped = std::clamp<std::int64_t>(days, 0, maximumAutoDays);
    // A repeated write keeps created_ms, raises rev by one and clears deleted_ms, which brings a
    // deleted setting back.
    database.execute(
        "INSERT INTO setting (surface, key, scope, value_json, v, updated_ms, created_ms, rev) VALUES "
        "('shared', ?, 'account', ?, 1, ?, ?, 0) ON CONFLICT(surface, key) DO UPDATE SET value_json = "
        "excluded.value_json, updated_ms = excluded.updated_ms, synced_ms = NULL, deleted_ms = NULL, "
        "rev = setting.rev + 1",
        {autoDaysKey, std::to_string(clamped), at, at});
}

} // namespace zentrova::store::ArchiveSettings
