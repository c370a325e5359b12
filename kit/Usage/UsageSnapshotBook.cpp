/*
 * Keeps one snapshot entry per machine id in an ordered map, with apply holding the rules for what
 * may change it. The constructor goes through apply too, so repeated machine ids in its list are
 * settled by collection time, and by the later position when the times are equal.
 */
#include "kit/Usage/UsageSnapshotBook.hpp"

namespace zentrova::kit {

UsageSnapshotBook::UsageSnapshotBook(const std::vector<UsageSnapshotEntry>& entries) {
    for (const auto& entry : entries)
        apply(UsageSnapshotChange::updated(entry));
}

bool UsageSnapshotBook::apply(const UsageSnapshotChange& change) {
    if (change.kind == UsageSnapshotChange::Kind::removed)
        return entries_.erase(change.machineId) > 0;
    // An update that carries no entry changes nothing and must not be dereferenced.
    if (!change.entry)
        return false;
    const auto& incoming = *change.entry;
    if (auto held = entries_.find(incoming.machineId); held != entries_.end()) {
        if (held->second.snapshot.collectedAt > incoming.snapshot.collectedAt || held->second == incoming)
            return false;
        held->second = incoming;
        return true;
    }
    entries_.emplace(incoming.machineId, incoming);
    return true;
}

std::vector<UsageSnapshotEntry> UsageSnapshotBook::sorted() const {
    std::vector<UsageSnapshotEntry> out;
    // The map already iterates in key order, and apply files each entry under its own machineId,
    // so no sorting is needed.
    for (const auto& [machineId, entry] : entries_)
        out.push_back(entry);
    return out;
}

} // namespace zentrova::kit
