#pragma once
// How much room a disk has left for an ordinary writer.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zentrova::platform {

struct DiskSpace {
    /// Less room than this left, and a disk counts as full for the application's small state files:
    /// block sizes and the file system's own reserve make a nearly full disk fail their writes.
    static constexpr std::uint64_t nearlyFullBytes = 1024 * 1024;

    /// The bytes an unprivileged process may still write on the file system that holds `path`;
    /// nothing when the file system cannot be asked (the path is missing, unreadable). Never throws.
    static std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path);
    /// True when the disk that holds `path` has less than `nearlyFullBytes` left; false when it cannot
    /// be told. Never throws.
    static bool isNearlyFull(const std::filesystem::path& path);
};

} // namespace zentrova::platform
