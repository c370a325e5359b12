#pragma once
// One child of a directory that a usage reader listed: its name, the path it is read by, and the three
// facts the fingerprints are built from.

#include <chrono>
#include <cstdint>
#include <string>

namespace zentrova::app {

struct UsageFileEntry {
    using Date = std::chrono::system_clock::time_point;
    /// The date an entry carries when the file system gives no modification time (the earliest the
    /// clock can hold).
    static constexpr Date distantPast = Date::min();

    std::string name;
    /// The listed directory as the caller wrote it, joined with `name`.
    std::string path;
    /// True for a directory, also one reached through a symbolic link.
    bool isDirectory = false;
    std::int64_t size = 0;
    Date modified = distantPast;

    friend bool operator==(const UsageFileEntry&, const UsageFileEntry&) = default;
};

} // namespace zentrova::app
