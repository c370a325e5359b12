#pragma once
// What the alias store reads of a session: its id, the working directory its computer reported and
// that computer's machine id.

#include <optional>
#include <string>

namespace zentrova::kit {

struct ProjectSessionPaths {
    std::string id;
    std::optional<std::string> path;
    std::optional<std::string> machineID;

    friend bool operator==(const ProjectSessionPaths&, const ProjectSessionPaths&) = default;
};

} // namespace zentrova::kit
