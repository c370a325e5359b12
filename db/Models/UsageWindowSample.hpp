#pragma once
// One observation of how much of a quota window was used: the window's history, from which pace,
// projected exhaustion and the seven-day chart are derived.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageWindowSample {
    std::string machineID;
    std::string agentID;
    std::string windowID;
    std::int64_t observedMs = 0;
    double usedPercent = 0;
    std::optional<std::int64_t> windowMinutes{};
    std::optional<std::int64_t> resetsMs{};
    std::optional<std::string> planType{};
    std::optional<std::string> sourceKind{};
    std::int64_t v = 1;

    /// The "usage_window_sample" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageWindowSample fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageWindowSample&, const UsageWindowSample&) = default;
};

} // namespace zentrova::db
