/*
 * Carries the values of one session row, with the last activity held both as a date and as text,
 * and builds the row's identity from agent and ref.
 */
#pragma once
// One recent session's row of the usage window.

#include "kit/Usage/UsageDate.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageSessionRow {
    std::string ref{};
    // Part of id(), where it keeps equal refs of different agents apart.
    std::string agent{};
    std::string agentName{};
    std::optional<std::string> projectName{};
    std::optional<UsageDate> lastActivityAt{};
    std::string lastActivityText{};
    std::optional<std::int64_t> tokens{};

    /// agent + "/" + ref.
    std::string id() const { return agent + "/" + ref; }
    std::string tokensText() const;

    friend bool operator==(const UsageSessionRow&, const UsageSessionRow&) = default;
};

} // namespace zentrova::kit
