#pragma once
// One project's row of the usage window: how many of the listed sessions belong to it and their tokens.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageProjectRow {
    std::string name{};
    std::int64_t sessionCount = 0;
    /// Absent as soon as one of its sessions has no count.
    std::optional<std::int64_t> tokens{};

    const std::string& id() const { return name; }
    std::string tokensText() const;

    friend bool operator==(const UsageProjectRow&, const UsageProjectRow&) = default;
};

} // namespace zentrova::kit
