#pragma once
// The only way usage adapters and quota probes read an agent's files: read-only, in bounded pieces.
// No operation throws; a failure reads as "nothing there" (false, an empty list, no bytes).

#include "app/Usage/UsageFileEntry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class UsageFileSystem {
public:
    virtual ~UsageFileSystem() = default;

    /// Whether a file or directory exists at `path` (symbolic links followed).
    virtual bool exists(const std::string& path) const = 0;
    /// The children of a directory, hidden names and dangling links left out, in the order the
    /// directory gives them; empty when it cannot be read.
    virtual std::vector<UsageFileEntry> list(const std::string& path) const = 0;
    /// At most `maxBytes` bytes from the start of the file.
    virtual std::optional<std::string> readHead(const std::string& path, std::int64_t maxBytes) const = 0;
    /// The last `maxBytes` bytes of the file, or all of a shorter file; never more than `maxBytes`,
    /// also when the file grows while it is read.
    virtual std::optional<std::string> readTail(const std::string& path, std::int64_t maxBytes) const = 0;
    /// At most `maxBytes` bytes from byte `offset`; nothing for a negative offset or limit.
    virtual std::optional<std::string> readRange(const std::string& path, std::int64_t offset,
                                                 std::int64_t maxBytes) const = 0;
    /// The path under which a reader that opens the file itself (a database connection) may open it;
    /// nothing when it may not.
    virtual std::optional<std::string> openablePath(const std::string& path) const = 0;
};

} // namespace zentrova::app
