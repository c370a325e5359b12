#pragma once
// The rules every file sent with a terminal message follows on both ends: how many, how large, which
// types, and the two sanitisers of the names under which files are written or uploaded.

#include "kit/Files/TerminalAttachmentRejection.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalAttachmentRules {
    static constexpr std::int64_t maxBytes = 26214400;
    static constexpr int maxCount = 10;
    static constexpr std::int64_t chunkBytes = 8388608;
    static constexpr std::size_t maxChunks = 4;

    /// The 59 lower-case extensions accepted.
    static const std::set<std::string, std::less<>>& allowedExtensions();

    /// Type first (whatever the size), then empty, then too big. The count is the caller's.
    static std::optional<TerminalAttachmentRejection> check(std::string_view name, std::int64_t size);
    static std::optional<TerminalAttachmentRejection> checkSize(std::int64_t size);
    /// The lower-cased text after the last "." of the last path component; "" without a dot. A name
    /// whose only dot is its first character (".zshrc") has no extension.
    static std::string fileExtension(std::string_view name);
    /// A name safe to write into a project inbox: letters of any script survive, path syntax does not.
    static std::string inboxName(std::string_view name);
    /// An ASCII-only name for an uploaded file.
    static std::string safeName(std::string_view name);
};

} // namespace zentrova::kit
