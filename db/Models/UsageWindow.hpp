#pragma once
// The latest state of one quota window of one agent on one computer. A placeholder row stands for
// a window without reported data yet; usage_known 0 means the window is known but its share is not.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/UsageWindowStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageWindow {
    std::string machineID;
    std::string agentID;
    std::string windowID;
    std::optional<double> usedPercent{};
    std::optional<std::int64_t> windowMinutes{};
    std::optional<std::int64_t> resetsMs{};
    std::optional<UsageWindowStatus> status{};
    std::optional<bool> statusDerived{};
    std::optional<std::string> planType{};
    std::optional<std::string> sourceKind{};
    std::optional<std::int64_t> observedMs{};
    bool stale = false;
    bool isPlaceholder = false;
    bool usageKnown = true;
    std::optional<std::string> labelKey{};
    std::optional<std::string> accountRef{};

    /// The "usage_window" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageWindow fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageWindow&, const UsageWindow&) = default;
};

} // namespace zentrova::db
