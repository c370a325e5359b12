#pragma once
// The current usage entry of each machine in each format, kept by its owner and fed with the reader's
// changes: an entry collected earlier than the held one never replaces it. Hands out one V2 snapshot
// per machine.

#include "kit/Usage/UsageKeyChange.hpp"
#include "kit/Usage/UsageMachineSnapshot.hpp"
#include "kit/Usage/UsageSnapshotEntry.hpp"
#include "kit/Usage/UsageSnapshotV2Entry.hpp"

#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

class UsageSnapshotMultiBook {
public:
    UsageSnapshotMultiBook() = default;
    /// Applies each change in order.
    explicit UsageSnapshotMultiBook(const std::vector<UsageKeyChange>& changes);

    /// True when the book changed. The two formats are kept apart: a V2 change never touches the V1
    /// entries, nor the other way round.
    bool apply(const UsageKeyChange& change);
    /// One per machine, by machine id (plain text order): the V2 snapshot when there is one, else the
    /// V1 snapshot in V2 form, normalised like every V2 snapshot.
    std::vector<UsageMachineSnapshot> machines() const;

    const std::map<std::string, UsageSnapshotEntry>& v1() const { return v1_; }
    const std::map<std::string, UsageSnapshotV2Entry>& v2() const { return v2_; }

    friend bool operator==(const UsageSnapshotMultiBook&, const UsageSnapshotMultiBook&) = default;

private:
    std::map<std::string, UsageSnapshotEntry> v1_;
    std::map<std::string, UsageSnapshotV2Entry> v2_;
};

} // namespace zentrova::kit
