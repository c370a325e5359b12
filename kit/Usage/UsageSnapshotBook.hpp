#pragma once
// The latest usage snapshot of each machine, kept by its owner and fed with the changes the reader
// makes: an older snapshot never replaces a newer one.

#include "kit/Usage/UsageSnapshotChange.hpp"
#include "kit/Usage/UsageSnapshotEntry.hpp"

#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

class UsageSnapshotBook {
public:
    UsageSnapshotBook() = default;
    /// Applies each entry as an update, in order.
    explicit UsageSnapshotBook(const std::vector<UsageSnapshotEntry>& entries);

    /// True when the book changed. An update whose snapshot was collected before the held one is
    /// ignored; one collected at the same time replaces it unless it is the very same entry.
    bool apply(const UsageSnapshotChange& change);
    /// Every entry, sorted by machine id (plain text order).
    std::vector<UsageSnapshotEntry> sorted() const;
    const std::map<std::string, UsageSnapshotEntry>& entries() const { return entries_; }

    friend bool operator==(const UsageSnapshotBook&, const UsageSnapshotBook&) = default;

private:
    std::map<std::string, UsageSnapshotEntry> entries_;
};

} // namespace zentrova::kit
