#pragma once
// One directory of the tool search list with the reason it is there.

#include "app/Agents/AgentLocationSource.hpp"

#include <string>

namespace zentrova::app {

struct LabeledDirectory {
    /// Exactly as it was listed.
    std::string directory;
    AgentLocationSource source = AgentLocationSource::installDirectory;

    friend bool operator==(const LabeledDirectory&, const LabeledDirectory&) = default;
};

} // namespace zentrova::app
