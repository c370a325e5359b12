#pragma once
// The short form of the assistant's condition that a computer publishes in its daemon state under
// "zent", so other devices see it without a call. Strict throughout: no lenient field, no defaults;
// an absent optional is distinct from an empty map, an empty list or false.

#include "domain/Zent/ZentAssistant.hpp"
#include "domain/Zent/ZentAutonomy.hpp"
#include "domain/Zent/ZentDeskState.hpp"
#include "domain/Zent/ZentState.hpp"
#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

struct ZentMachineState {
    std::int64_t v = 0;
    bool capable = false;
    bool enabled = false;
    ZentState state = ZentState::unavailable;
    std::optional<std::string> hermesVersion;
    ZentAvatarWireState avatar = ZentAvatarWireState::idle;
    ZentAutonomySummary autonomy;
    bool displaySupported = false;
    std::optional<std::map<std::string, ZentAssistantLiveState>> assistants;
    std::optional<bool> liveSupported;
    std::optional<std::vector<ZentDeskState>> desks;
    std::int64_t updatedAt = 0;

    static ZentMachineState decode(const platform::Json& j);
    /// The same keys as read; optionals that are none are left out.
    platform::Json encode() const;
    /// Over all twelve fields, `updatedAt` and `v` included.
    std::size_t hash() const;
    friend bool operator==(const ZentMachineState&, const ZentMachineState&) = default;
};

} // namespace zentrova::domain
