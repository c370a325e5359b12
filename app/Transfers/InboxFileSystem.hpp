#pragma once
// What the inbox scanner asks of the file system: the kind of one path and the entries of one
// folder, neither following a final symbolic link, with lack of permission told apart.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

enum class InboxEntryKind { file, directory, symlink, other };

struct InboxEntry {
    std::string name;
    InboxEntryKind kind = InboxEntryKind::other;
    std::int64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> modified;
    friend bool operator==(const InboxEntry&, const InboxEntry&) = default;
};

enum class InboxStat { file, directory, symlink, other, missing, denied };

struct InboxListing {
    enum class Outcome { entries, missing, denied };
    Outcome outcome = Outcome::missing;
    /// In the order the file system returned the names.
    std::vector<InboxEntry> entries;

    static InboxListing of(std::vector<InboxEntry> entries) { return {Outcome::entries, std::move(entries)}; }
    static InboxListing missing() { return {Outcome::missing, {}}; }
    static InboxListing denied() { return {Outcome::denied, {}}; }
    friend bool operator==(const InboxListing&, const InboxListing&) = default;
};

class InboxFileSystem {
public:
    virtual ~InboxFileSystem() = default;
    virtual InboxStat stat(const std::string& path) const = 0;
    virtual InboxListing list(const std::string& path) const = 0;
};

} // namespace zentrova::app
