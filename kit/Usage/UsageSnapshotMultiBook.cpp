/*
 * Keeps the V1 and V2 entries of each machine in two separate maps and merges them only when
 * machines() is asked. Changes go through apply, which reports whether the maps changed; the merge
 * reads both and lets V2 win. When a V2 entry is removed, a V1 entry still held for that machine
 * shows up again.
 */
#include "kit/Usage/UsageSnapshotMultiBook.hpp"

#include <set>

namespace zentrova::kit {

namespace {

/// An update replaces the held entry unless that was collected later or is the very same entry.
template <typename Entry>
bool update(std::map<std::string, Entry>& entries, const Entry& entry) {
    auto it = entries.find(entry.machineId);
    if (it != entries.end()) {
        // Only the collection time orders entries, not the version. With equal times a differing
        // entry replaces the held one, so the last to arrive wins, and an identical repeat returns
        // false.
        if (it->second.snapshot.collectedAt > entry.snapshot.collectedAt || it->second == entry)
            return false;
        it->second = entry;
        return true;
    }
    entries.emplace(entry.machineId, entry);
    return true;
}

} // namespace

UsageSnapshotMultiBook::UsageSnapshotMultiBook(const std::vector<UsageKeyChange>& changes) {
    for (const auto& change : changes)
        apply(change);
}

bool UsageSnapshotMultiBook::apply(const UsageKeyChange& change) {
    switch (change.kind) {
    case UsageKeyChange::Kind::updatedV2:
        return change.v2 && update(v2_, *change.v2);
    case UsageKeyChange::Kind::updatedV1:
        return change.v1 && update(v1_, *change.v1);
    case UsageKeyChange::Kind::removedV2:
        // A removal carries no collection time, so it erases whatever is held; the next update for
        // that machine then meets no entry to compare with and is accepted.
        return v2_.erase(change.machineId) > 0;
    case UsageKeyChange::Kind::removedV1:
        return v1_.erase(change.machineId) > 0;
    }
    return false;
}

std::vector<UsageMachineSnapshot> UsageSnapshotMultiBook::machines() const {
    std::set<std::string> ids;
    for (const auto& [id, entry] : v1_)
        ids.insert(id);
    for (const auto& [id, entry] : v2_)
        ids.insert(id);
    std::vector<UsageMachineSnapshot> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        if (auto it = v2_.find(id); it != v2_.end()) {
            out.push_back({id, UsageSnapshotOrigin::v2, it->second.version, it->second.snapshot});
            continue;
        }
        // The id is not in v2_, so it came from v1_ and at() finds it.
        const auto& entry = v1_.at(id);
        // Another computer's first-format counts reach every consumer within the same limits as a V2
        // snapshot's.
        out.push_back({id, UsageSnapshotOrigin::v1Only, entry.version,
                       UsageSnapshotV2::fromV1(entry.snapshot).normalized()});
    }
    return out;
}

} // namespace zentrova::kit
