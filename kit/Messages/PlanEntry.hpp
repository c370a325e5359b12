/*
 * Defines a plan step as a plain value compared field by field, a table that ties each status to
 * its wire name, and a std::hash specialisation that forwards to the member hash so that steps can
 * be keys in unordered containers.
 */
#pragma once
// One step of an agent's plan as a transcript shows it.

#include "platform/WireEnum.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::kit {

struct PlanEntry {
    enum class Status { pending, inProgress, completed, unknown };

    std::string id;
    std::string content;
    Status status = Status::pending;
    std::optional<std::int64_t> priority;

    friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
    std::size_t hash() const;
};

// A status added to the enum needs its own pair here to have a wire name.
inline constexpr auto planEntryStatusNames = platform::makeWireTable<PlanEntry::Status>(
    std::pair{PlanEntry::Status::pending, "pending"}, std::pair{PlanEntry::Status::inProgress, "inProgress"},
    std::pair{PlanEntry::Status::completed, "completed"}, std::pair{PlanEntry::Status::unknown, "unknown"});

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::PlanEntry> {
    std::size_t operator()(const zentrova::kit::PlanEntry& value) const { return value.hash(); }
};
