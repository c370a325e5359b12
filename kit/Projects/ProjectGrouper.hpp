#pragma once
// Groups session summaries into projects for a project list: each session's path becomes a root and a
// name through the normaliser and the alias store, and sessions sharing a key share a group.

#include "kit/Projects/ProjectAliasStore.hpp"
#include "kit/Projects/ProjectGroup.hpp"
#include "kit/Projects/ProjectPathNormalizer.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SessionSummary;

struct ProjectGrouper {
    /// What makes two sessions one project: the same project name (any case) or the same root.
    enum class KeyMode { repositoryName, canonicalPath };
    static constexpr auto keyModeWire =
        platform::makeWireTable<KeyMode>(std::pair{KeyMode::repositoryName, "repositoryName"},
                                         std::pair{KeyMode::canonicalPath, "canonicalPath"});

    /// The group a path belongs to; `root` is absent for the unfiled group.
    struct Identity {
        std::string key;
        std::string name;
        std::optional<std::string> root;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    ProjectPathNormalizer normalizer;
    ProjectAliasStore aliases;
    KeyMode keyMode;

    Identity identity(const std::optional<std::string>& path,
                      const std::optional<std::string>& machineID) const;
    Identity identity(const SessionSummary& summary) const;
    std::string name(const std::optional<std::string>& path,
                     const std::optional<std::string>& machineID) const;
    std::string name(const SessionSummary& summary) const;
    /// The groups of `summaries`: by latest update (then name, then key) with `sortByRecency`, else by
    /// name, then key.
    std::vector<ProjectGroup> groups(const std::vector<SessionSummary>& summaries, bool sortByRecency) const;
};

} // namespace zentrova::kit
