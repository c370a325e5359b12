#pragma once
// Where an agent's executable was found, and why there.

#include "app/Agents/AgentLocationSource.hpp"

#include <string>

namespace zentrova::app {

struct AgentLocation {
    /// The absolute path of the executable.
    std::string path;
    AgentLocationSource source = AgentLocationSource::path;

    friend bool operator==(const AgentLocation&, const AgentLocation&) = default;
};

} // namespace zentrova::app
