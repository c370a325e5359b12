#pragma once
// One agent's line of the usage window's data-health list: when its usage was last observed and from
// where.

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageHealthRow {
    std::string agent{};
    std::string name{};
    std::string observedText{};
    std::optional<std::string> errorCode{};
    std::optional<std::string> sourceText{};
    bool isStale = false;
    /// The agent's data was observed at all; an agent never observed is stale too, with nothing to be
    /// old.
    bool observed = true;

    const std::string& id() const { return agent; }
    friend bool operator==(const UsageHealthRow&, const UsageHealthRow&) = default;
};

} // namespace zentrova::kit
