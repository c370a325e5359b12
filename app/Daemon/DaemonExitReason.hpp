#pragma once
// Why the daemon stopped, in the user's language: one sentence per exit, with the last line of the
// daemon's log and, for lock conflicts, a sentence about the process that holds the daemon lock.

#include "app/Daemon/DaemonLockFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct DaemonExitReason {
    /// The longest last line kept, in user-perceived characters.
    static constexpr std::size_t lastLineLimit = 300;

    /// The exit's description. A holder counts only for the codes 75 and 1, and then replaces the rest.
    static std::string describe(std::int32_t code, const std::optional<std::string>& lastLine,
                                const std::optional<DaemonLockFile::HeldMarker>& holder);
    static std::string lockHolderSentence(const DaemonLockFile::HeldMarker& holder);
    /// The last line of `bytes` that is not blank, trimmed and cut to 300 characters.
    static std::optional<std::string> lastLine(std::string_view bytes);
    /// `lastLine` of the file's last `maxBytes` bytes; nothing when it cannot be read or is empty.
    static std::optional<std::string> readLastLine(const std::filesystem::path& file, std::uint64_t maxBytes);
};

} // namespace zentrova::app
