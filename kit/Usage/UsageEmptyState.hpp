#pragma once
// What the usage window shows instead of data: no report yet, nothing to count, statistics switched
// off, or a failed read.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageEmptyState {
    enum class Kind { noReports, noSource, allDisabled, error };

    Kind kind = Kind::noReports;
    std::string title{};
    std::string detail{};
    /// The label of the window's button; absent when there is none.
    std::optional<std::string> action{};

    /// The shared states, each built on first use with its texts localised then.
    static const UsageEmptyState& noReports();
    static const UsageEmptyState& noSource();
    static const UsageEmptyState& allDisabled();

    friend bool operator==(const UsageEmptyState&, const UsageEmptyState&) = default;
};

inline constexpr auto usageEmptyStateKindNames = platform::makeWireTable<UsageEmptyState::Kind>(
    std::pair{UsageEmptyState::Kind::noReports, "noReports"},
    std::pair{UsageEmptyState::Kind::noSource, "noSource"},
    std::pair{UsageEmptyState::Kind::allDisabled, "allDisabled"},
    std::pair{UsageEmptyState::Kind::error, "error"});

inline std::optional<UsageEmptyState::Kind> usageEmptyStateKindFromRawValue(std::string_view text) {
    return usageEmptyStateKindNames.parse(text);
}
inline std::string_view rawValue(UsageEmptyState::Kind value) {
    return usageEmptyStateKindNames.name(value);
}

} // namespace zentrova::kit
