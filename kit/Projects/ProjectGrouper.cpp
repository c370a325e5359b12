/*
 * Sorts sessions into project groups by giving each one an identity: its path is reduced to a
 * repository root, aliases are applied to that root and then to its last folder name, and the key
 * is built from the result. Sessions are first collected in buckets by key, then each bucket is
 * ordered and becomes a group, and last the groups are ordered among themselves. The name lookups
 * go through the same identity, so a single session shows the name its key was built from.
 */
#include "kit/Projects/ProjectGrouper.hpp"

#include "kit/Sync/SessionSummary.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

/// Texts are ordered by the code points of their canonical forms (UTF-8 byte order keeps that order).
bool textBefore(const std::string& a, const std::string& b) {
    return text::nfc(a) < text::nfc(b);
}

struct Bucket {
    std::string name;
    std::vector<SessionSummary> sessions;
    std::set<std::string> machineIDs;
    std::set<std::string> roots;
};

} // namespace

ProjectGrouper::Identity ProjectGrouper::identity(const std::optional<std::string>& path,
                                                  const std::optional<std::string>& machineID) const {
    const auto unfiled = [] {
        return Identity{"project:" + std::string(ProjectPathNormalizer::unfiledKey),
                        ProjectPathNormalizer::unfiledName(), std::nullopt};
    };
    const std::string trimmed = text::trim(path.value_or(""), text::isSpaceOrNewline);
    if (trimmed.empty())
        return unfiled();
    // Path aliases come before name aliases, because the name is taken from the replaced root. The
    // home folder yields an empty root, which has no last component and so falls to the unfiled
    // group below.
    std::string root = aliases.resolvePath(normalizer.repositoryRoot(trimmed, machineID));
    const auto base = ProjectPathNormalizer::lastComponent(root);
    if (!base)
        return unfiled();
    std::string name = aliases.resolveName(*base);
    // For ~/src/App without aliases the key is project:path:~/src/App or project:name:app. In name
    // mode equally named folders on different computers therefore share a group, while in path
    // mode the name is only a label.
    std::string key = keyMode == KeyMode::canonicalPath ? "project:path:" + text::nfc(root)
                                                        : "project:name:" + text::nfc(text::lowercased(name));
    return {std::move(key), std::move(name), std::move(root)};
}

ProjectGrouper::Identity ProjectGrouper::identity(const SessionSummary& summary) const {
    return identity(summary.path, summary.machineId);
}

std::string ProjectGrouper::name(const std::optional<std::string>& path,
                                 const std::optional<std::string>& machineID) const {
    return identity(path, machineID).name;
}

std::string ProjectGrouper::name(const SessionSummary& summary) const {
    return identity(summary).name;
}

std::vector<ProjectGroup> ProjectGrouper::groups(const std::vector<SessionSummary>& summaries,
                                                 bool sortByRecency) const {
    std::map<std::string, Bucket> buckets;
    std::vector<std::string> order;
    for (const auto& summary : summaries) {
        Identity found = identity(summary);
        // An existing bucket is left untouched, and found.key is copied, so it is still valid for
        // order below.
        auto [at, opened] = buckets.try_emplace(found.key);
        Bucket& bucket = at->second;
        // The first session in input order names the group: if App comes before app, both share
        // one key and the group shows App.
        if (opened) {
            bucket.name = std::move(found.name);
            order.push_back(found.key);
        }
        bucket.sessions.push_back(summary);
        if (summary.machineId && !summary.machineId->empty())
            bucket.machineIDs.insert(*summary.machineId);
        if (found.root && !found.root->empty())
            bucket.roots.insert(*found.root);
    }

    std::vector<ProjectGroup> groups;
    groups.reserve(order.size());
    for (const auto& key : order) {
        Bucket& bucket = buckets.at(key);
        // Sessions updated at the same time keep their input order.
        std::stable_sort(
            bucket.sessions.begin(), bucket.sessions.end(),
            [](const SessionSummary& a, const SessionSummary& b) { return a.updatedAt > b.updatedAt; });
        std::vector<std::string> roots(bucket.roots.begin(), bucket.roots.end());
        // The set has removed duplicates in plain byte order; this puts the roots in the canonical
        // order used for names.
        std::stable_sort(roots.begin(), roots.end(), textBefore);
        groups.push_back({key, std::move(bucket.name), std::move(bucket.sessions),
                          std::move(bucket.machineIDs), std::move(roots)});
    }

    // This relies on the session sort above having run, and on a bucket being opened only when a
    // session is about to go in.
    const auto latestOf = [](const ProjectGroup& group) {
        // A group holds at least one session, latest first.
        return group.sessions.front().updatedAt;
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const ProjectGroup& a, const ProjectGroup& b) {
        if (sortByRecency && latestOf(a) != latestOf(b))
            return latestOf(a) > latestOf(b);
        // Names compare by code point, so Zoo comes before app. Groups with equal names, possible
        // in path mode, are ordered by their key.
        if (text::nfc(a.name) != text::nfc(b.name))
            return textBefore(a.name, b.name);
        return textBefore(a.id, b.id);
    });
    return groups;
}

} // namespace zentrova::kit
