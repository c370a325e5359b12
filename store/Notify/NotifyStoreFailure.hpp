#pragma once
// The diagnostics event a swallowed write of the notification stores leaves: kind "db_write_failed",
// the mute slice as its domain and the table as its reason, the ring trimmed to its newest 200 events.

#include <cstdint>
#include <string>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

void recordNotifyWriteFailure(db::KXDB& database, std::int64_t atMs, const std::string& table) noexcept;

} // namespace zentrova::store
