#pragma once
// The SHA-256 of a file's contents, read in small pieces, so that a large file (the built-in
// runtime's node is about 100 MB) never sits in memory whole.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace zentrova::platform {

struct FileDigest {
    /// Nothing when the file cannot be opened or read (a folder, a missing file).
    static std::optional<std::array<std::uint8_t, 32>> sha256(const std::filesystem::path& file);
};

} // namespace zentrova::platform
