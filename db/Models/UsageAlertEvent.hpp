#pragma once
// One alert a budget raised: at most one per budget, period and level, with the time the user
// acknowledged it.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageAlertEvent {
    std::string budgetID;
    std::string periodKey;
    std::int64_t level = 0;
    std::int64_t firedMs = 0;
    std::optional<std::int64_t> ackedMs{};
    std::int64_t v = 1;

    /// The "usage_alert_event" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageAlertEvent fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageAlertEvent&, const UsageAlertEvent&) = default;
};

} // namespace zentrova::db
