#pragma once
// One project of the project list: the sessions grouped under one key, latest first.

#include "kit/Sync/SessionSummary.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ProjectGroup {
    /// The group key ("project:name:…", "project:path:…" or "project:unfiled").
    std::string id;
    std::string name;
    /// Most recently updated first.
    std::vector<SessionSummary> sessions;
    std::set<std::string> machineIDs;
    /// The distinct normalised roots of the members, ascending.
    std::vector<std::string> rootPaths;

    std::size_t count() const { return sessions.size(); }

    friend bool operator==(const ProjectGroup&, const ProjectGroup&) = default;
};

} // namespace zentrova::kit
