#pragma once
// Why the daemon stopped, in the user's language: one sentence per exit, with the last line of the
// daemon's log and, for lock conflicts, a sentence about the process that holds the daemon lock; an
// exit on a full disk names the folder that had no room.

#include "app/Daemon/DaemonExitRecord.hpp"
#include "app/Daemon/DaemonLockFile.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct DaemonExitReason {
    /// The longest last line kept, in user-perceived characters.
    static constexpr std::size_t lastLineLimit = 300;

    /// The exit's description. A holder counts only for the codes 75 and 1, and then replaces the rest;
    /// a full disk at a failed exit comes next and replaces the rest as well.
    static std::string describe(std::int32_t code, const std::optional<std::string>& lastLine,
                                const std::optional<DaemonLockFile::HeldMarker>& holder,
                                const std::optional<std::filesystem::path>& fullDisk = std::nullopt,
                                domain::ZVLanguage language = domain::ZVLanguage::resolved());
    static std::string describe(const DaemonExitRecord& record,
                                domain::ZVLanguage language = domain::ZVLanguage::resolved());
    static std::string lockHolderSentence(const DaemonLockFile::HeldMarker& holder,
                                          domain::ZVLanguage language = domain::ZVLanguage::resolved());
    /// The sentence for a daemon that could not write to `folder` because its disk is full.
    static std::string fullDiskSentence(const std::filesystem::path& folder,
                                        domain::ZVLanguage language = domain::ZVLanguage::resolved());
    /// The last line of `bytes` that is not blank, trimmed and cut to 300 characters.
    static std::optional<std::string> lastLine(std::string_view bytes);
    /// `lastLine` of the file's last `maxBytes` bytes; nothing when it cannot be read or is empty.
    static std::optional<std::string> readLastLine(const std::filesystem::path& file, std::uint64_t maxBytes);
};

} // namespace zentrova::app
