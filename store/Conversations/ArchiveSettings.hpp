#pragma once
// The auto-archive day count: the shared account setting "archive.auto_days", 30 by default, 0 for
// never.

#include <array>
#include <cstdint>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store::ArchiveSettings {

inline constexpr const char* autoDaysKey = "archive.auto_days";
inline constexpr std::int64_t defaultAutoDays = 30;
inline constexpr std::int64_t maximumAutoDays = 3650;
inline constexpr std::array<std::int64_t, 6> selectableAutoDays{0, 7, 14, 30, 60, 90};

/// The effective value: 30 for a missing or unreadable one, 0 for a negative one. Throws database errors.
std::int64_t autoDays(db::KXDB& database);
/// Stores the day count clamped to 0...3650 and marks the account setting for sync.
void setAutoDays(std::int64_t days, db::KXDB& database, std::int64_t at);

} // namespace zentrova::store::ArchiveSettings
