#pragma once
// A user's threshold on usage: a quota window's used percent or a day's cost, with the lifecycle
// columns of the rows merged across devices. Each row carries exactly the threshold of its kind.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/UsageBudgetKind.hpp"
#include "db/Models/UsageBudgetScope.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageBudget {
    std::string budgetID;
    UsageBudgetKind kind{};
    UsageBudgetScope scope{};
    std::string scopeID;
    std::optional<std::int64_t> thresholdMicros{};
    std::optional<std::int64_t> thresholdPercent{};
    bool enabled = true;
    std::int64_t updatedMs = 0;
    std::int64_t v = 1;
    std::int64_t createdMs = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> originDeviceID{};

    /// The "usage_budget" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageBudget fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageBudget&, const UsageBudget&) = default;
};

} // namespace zentrova::db
