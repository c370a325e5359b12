#pragma once
// A tool's own structured summary of one call (what it ran, read, edited or fetched), as the agent
// side attaches it to a call or its result.

#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ToolCallSummaryProjection {
    enum class Kind { command, read, edit, web, other };

    Kind kind = Kind::other;
    std::optional<std::string> title;
    std::optional<std::string> command;
    std::optional<std::string> path;
    std::optional<std::string> url;
    std::vector<std::string> files;
    std::optional<std::int64_t> additions;
    std::optional<std::int64_t> deletions;
    std::optional<std::int64_t> exitCode;
    std::optional<std::string> resultLine;
    bool isError = false;

    /// This (newer) summary joined over an earlier one of the same call: the newer kind, each field of
    /// the newer one where present (files where not empty), else the earlier one's; an error on either
    /// side stays an error.
    ToolCallSummaryProjection merged(const std::optional<ToolCallSummaryProjection>& over) const;

    friend bool operator==(const ToolCallSummaryProjection&, const ToolCallSummaryProjection&) = default;
};

inline constexpr auto toolCallSummaryKindNames = platform::makeWireTable<ToolCallSummaryProjection::Kind>(
    std::pair{ToolCallSummaryProjection::Kind::command, "command"},
    std::pair{ToolCallSummaryProjection::Kind::read, "read"},
    std::pair{ToolCallSummaryProjection::Kind::edit, "edit"},
    std::pair{ToolCallSummaryProjection::Kind::web, "web"},
    std::pair{ToolCallSummaryProjection::Kind::other, "other"});

} // namespace zentrova::kit
