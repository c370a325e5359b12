#pragma once
// Turns the working directory a computer reports for a session into one canonical project root and
// a project name: home directories collapsed to "~", worktree folders cut off, known repository
// roots preferred. A plain value; every operation is a function of its arguments and fields.

#include "domain/Localization/ZVLanguage.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct ProjectPathNormalizer {
    /// Home directory of each computer by machine id; the empty key is the fallback.
    std::map<std::string, std::string> homeByMachine;
    std::set<std::string> knownRepoRoots;
    /// Texts that mark a worktree inside a project; a path holding one is cut just before it.
    std::vector<std::string> worktreeMarkers;

    static const std::vector<std::string>& defaultWorktreeMarkers();
    /// The key part of the group of sessions that name no project.
    static constexpr std::string_view unfiledKey = "unfiled";
    /// The shown name of that group, in the interface language unless one is given.
    static std::string unfiledName(domain::ZVLanguage language = domain::ZVLanguage::resolved());

    /// Trimmed, NFC, "." and ".." resolved, repeated "/" dropped; a drive prefix ("C:\") turns every
    /// "\" into "/"; "~" and a drive part restart the path. The empty text for a blank path.
    static std::string canonicalAbsolute(std::string_view path);
    /// The canonical form with the computer's home collapsed to "~".
    std::string normalize(std::string_view path, const std::optional<std::string>& machineID) const;
    /// The project root of the path; the empty text when it names no project (empty, or the home).
    std::string repositoryRoot(std::string_view path, const std::optional<std::string>& machineID) const;
    /// The last folder name of the repository root; nothing when the path names no project.
    std::optional<std::string> repositoryName(std::string_view path,
                                              const std::optional<std::string>& machineID) const;
    /// The last folder name; nothing when there is none or it is "~" or a drive ("C:").
    static std::optional<std::string> lastComponent(std::string_view path);
    /// Whether `path` is `root` or lies below it.
    static bool contains(std::string_view path, std::string_view root);
    /// The plain-ASCII last name of a root, for the quick filter of known roots.
    static std::optional<std::string> rawLastComponent(std::string_view path);

    friend bool operator==(const ProjectPathNormalizer&, const ProjectPathNormalizer&) = default;
};

} // namespace zentrova::kit
