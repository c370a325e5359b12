#pragma once
// What the latest probe of a previewed port found.

namespace zentrova::kit {

enum class LocalPortProbe {
    unknown, ///< not probed yet
    noListener,
    listening,
    failed, ///< the probe itself failed
};

} // namespace zentrova::kit
