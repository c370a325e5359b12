#pragma once
// Remembers when a project moves to another folder or takes another name: the last root seen for each
// session, and path and name aliases learnt from those moves or asked for by the user. Chains are
// kept one step long; resolving stops at a cycle. Saving the store is its owner's business.

#include "kit/Projects/ProjectSessionPaths.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct ProjectPathNormalizer;
struct SessionSummary;

struct ProjectAliasStore {
    /// A session whose project root changed between two observations.
    struct Rename {
        std::string sessionId;
        std::string fromRoot;
        std::string toRoot;
        std::optional<std::string> fromName;
        std::optional<std::string> toName;

        friend bool operator==(const Rename&, const Rename&) = default;
    };

    /// Lower-cased project name to the name that replaces it, in the form it was given.
    std::map<std::string, std::string> nameAliases;
    /// Normalised root to the normalised root that replaces it.
    std::map<std::string, std::string> pathAliases;
    /// Session id to the normalised repository root last observed for it.
    std::map<std::string, std::string> rootBySession;

    /// No aliases; the observed roots do not count.
    bool isEmpty() const { return nameAliases.empty() && pathAliases.empty(); }

    /// Records each session's root and learns aliases where it changed; the renames in input order.
    std::vector<Rename> observe(const std::vector<ProjectSessionPaths>& sessions,
                                const ProjectPathNormalizer& normalizer);
    std::vector<Rename> observe(const std::vector<SessionSummary>& sessions,
                                const ProjectPathNormalizer& normalizer);
    /// The user's merge of one folder into another: the path alias, and the name alias when the last
    /// folder names differ beyond case.
    void mergePath(std::string_view path, std::string_view into, const ProjectPathNormalizer& normalizer,
                   const std::optional<std::string>& machineID);
    /// The user's merge of one project name into another.
    void mergeName(std::string_view name, std::string_view into);

    /// The path that replaces `path`, following aliases until none, a self alias or a cycle.
    std::string resolvePath(std::string_view path) const;
    /// The name that replaces `name` (looked up case-insensitively), in its own case.
    std::string resolveName(std::string_view name) const;

    friend bool operator==(const ProjectAliasStore&, const ProjectAliasStore&) = default;

private:
    void registerPathAlias(const std::string& from, const std::string& to);
    void registerNameAlias(std::string_view from, std::string_view to);
};

} // namespace zentrova::kit
