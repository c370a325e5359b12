#pragma once
// One file that a tool call changed: its path, the lines added and removed and, where known, the
// change as lines marked " ", "-" or "+" joined by line feeds.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct FileEdit {
    std::string path;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::optional<std::string> diff;

    friend bool operator==(const FileEdit&, const FileEdit&) = default;
};

} // namespace zentrova::kit
