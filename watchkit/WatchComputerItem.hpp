/*
 * Plain values for one computer and the agents on it, compared field by field, with a JSON form
 * for the computer that nests the agent counts.
 */
#pragma once
// One of the user's computers as the watch shows it, with its per-agent counts.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchItemEnums.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::watch {

// `WatchComputerItem::decode` fills this by position, so the order of the fields matters.
struct WatchAgentCount {
    std::string agentId;
    std::string agentName;
    std::int64_t waiting = 0;
    std::int64_t running = 0;
    friend bool operator==(const WatchAgentCount&, const WatchAgentCount&) = default;
};

struct WatchComputerItem {
    std::string id;
    std::string name;
    WatchComputerForm form = WatchComputerForm::desktop;
    bool isOnline = false;
    std::int64_t waiting = 0;
    std::int64_t running = 0;
    std::vector<WatchAgentCount> agents;

    platform::Json encode() const;
    // Throws `platform::JsonError` when "agents" is not an array.
    static WatchComputerItem decode(const platform::Json& json);
    friend bool operator==(const WatchComputerItem&, const WatchComputerItem&) = default;
};

} // namespace zentrova::watch
