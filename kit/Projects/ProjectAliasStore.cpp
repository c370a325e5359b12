/*
 * Learns aliases by comparing each session's present project root with the one remembered from
 * before, and follows them when a path or name is looked up. Observed moves and the user's merges
 * end in the same two register methods, which normalise their keys, drop aliases that change
 * nothing and redirect older entries to the new target. Lookups build their keys in the same way,
 * so both sides must change together.
 */
#include "kit/Projects/ProjectAliasStore.hpp"

#include "kit/Projects/ProjectPathNormalizer.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "platform/text/Text.hpp"

#include <set>
#include <utility>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

/// The lookup form of a name: lower-cased without a locale, canonically composed.
std::string nameKey(std::string_view name) {
    return text::nfc(text::lowercased(name));
}

// Both names must be present, as the values are read unchecked; callers test them first.
bool sameName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return nameKey(*a) == nameKey(*b);
}

} // namespace

std::vector<ProjectAliasStore::Rename>
ProjectAliasStore::observe(const std::vector<ProjectSessionPaths>& sessions,
                           const ProjectPathNormalizer& normalizer) {
    std::vector<Rename> renames;
    for (const auto& session : sessions) {
        std::string root = normalizer.repositoryRoot(session.path.value_or(""), session.machineID);
        // A session without a project keeps its last known root, so going from ~/a to the home
        // folder and then to ~/b is still learnt as a move from ~/a to ~/b.
        if (root.empty())
            continue;
        const auto known = rootBySession.find(session.id);
        // The first sighting only sets the baseline; there is no earlier root to alias from.
        if (known == rootBySession.end()) {
            rootBySession.emplace(session.id, std::move(root));
            continue;
        }
        if (known->second == root)
            continue;
        // The remembered root is replaced at once, so a later entry for the same session in this
        // batch is compared with the new root.
        std::string old = std::exchange(known->second, root);
        registerPathAlias(old, root);
        auto fromName = ProjectPathNormalizer::lastComponent(old);
        auto toName = ProjectPathNormalizer::lastComponent(root);
        // A change of case alone needs no alias, since names are looked up by their lower-cased
        // key.
        if (fromName && toName && !sameName(fromName, toName))
            registerNameAlias(*fromName, *toName);
        renames.push_back(
            {session.id, std::move(old), std::move(root), std::move(fromName), std::move(toName)});
    }
    return renames;
}

std::vector<ProjectAliasStore::Rename> ProjectAliasStore::observe(const std::vector<SessionSummary>& sessions,
                                                                  const ProjectPathNormalizer& normalizer) {
    std::vector<ProjectSessionPaths> paths;
    paths.reserve(sessions.size());
    for (const auto& summary : sessions)
        paths.push_back({summary.id, summary.path, summary.machineId});
    return observe(paths, normalizer);
}

void ProjectAliasStore::mergePath(std::string_view path, std::string_view into,
                                  const ProjectPathNormalizer& normalizer,
                                  const std::optional<std::string>& machineID) {
    // Both folders are normalised for the same computer but not reduced to their repository root,
    // so a worktree folder stays as given here.
    const std::string from = normalizer.normalize(path, machineID);
    const std::string to = normalizer.normalize(into, machineID);
    if (from.empty() || to.empty())
        return;
    registerPathAlias(from, to);
    const auto fromName = ProjectPathNormalizer::lastComponent(from);
    const auto toName = ProjectPathNormalizer::lastComponent(to);
    if (fromName && toName && !sameName(fromName, toName))
        registerNameAlias(*fromName, *toName);
}

void ProjectAliasStore::mergeName(std::string_view name, std::string_view into) {
    registerNameAlias(name, into);
}

std::string ProjectAliasStore::resolvePath(std::string_view path) const {
    std::string current = text::nfc(path);
    std::set<std::string> passed;
    // Each visited path is remembered, and a failed insert means the chain has come round. With a
    // to b and b to a in the map, resolving a visits a and b and ends at a.
    while (passed.insert(current).second) {
        const auto alias = pathAliases.find(current);
        if (alias == pathAliases.end())
            break;
        std::string next = text::nfc(alias->second);
        if (next == current)
            break;
        current = std::move(next);
    }
    return current;
}

std::string ProjectAliasStore::resolveName(std::string_view name) const {
    std::string current(name);
    std::set<std::string> passed;
    while (true) {
        // Visited names are tracked by key, so a cycle is noticed even when its names differ in
        // case. With app mapped to Shop, APP resolves to Shop; a name without an alias comes back
        // exactly as given.
        const std::string key = nameKey(current);
        if (!passed.insert(key).second)
            break;
        const auto alias = nameAliases.find(key);
        if (alias == nameAliases.end() || nameKey(alias->second) == key)
            break;
        current = alias->second;
    }
    return current;
}

void ProjectAliasStore::registerPathAlias(const std::string& from, const std::string& to) {
    const std::string a = text::nfc(from);
    const std::string b = text::nfc(to);
    if (a.empty() || b.empty() || a == b)
        return;
    // A newer alias for the same root replaces the older one. If x points to a, registering a to b
    // also moves x to b; registering b to a afterwards leaves a pointing to itself, where
    // resolvePath stops.
    pathAliases[a] = b;
    // Whatever pointed at the old root now points straight at the new one: chains stay one step.
    for (auto& [key, value] : pathAliases)
        if (key != a && text::nfc(value) == a)
            value = b;
}

void ProjectAliasStore::registerNameAlias(std::string_view from, std::string_view to) {
    const std::string key = nameKey(from);
    if (key.empty() || to.empty() || key == nameKey(to))
        return;
    // The target keeps the case it was given because it is shown as the project name; only the key
    // is folded.
    const std::string target(to);
    nameAliases[key] = target;
    for (auto& [other, value] : nameAliases)
        if (other != key && nameKey(value) == key)
            value = target;
}

} // namespace zentrova::kit
