#pragma once
// The limits and wire error codes of the terminal file channel, through which the phone reads and
// writes files of the project a mirrored terminal session runs in, and the one hash form it uses.

#include "platform/crypto/Bytes.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalFileRules {
    static constexpr std::int64_t maxBytes = 26214400;
    static constexpr std::int64_t chunkBytes = 8388608;
    static constexpr std::size_t maxChunks = 4;
    static constexpr std::size_t maxWatchPaths = 8;
    static constexpr std::size_t maxPathLength = 1024;
    static constexpr std::chrono::seconds answerTimeout{25};

    static constexpr std::string_view outsideProject = "file-outside-project";
    static constexpr std::string_view notFound = "file-not-found";
    static constexpr std::string_view tooBig = "file-too-big";
    static constexpr std::string_view conflict = "file-conflict";
    static constexpr std::string_view notRegular = "file-not-regular";
    static constexpr std::string_view protectedPath = "file-protected";
    static constexpr std::string_view io = "file-io";
    static constexpr std::string_view noPermission = "file-no-permission";

    /// SHA-256 as 64 lower-case hexadecimal characters.
    static std::string sha256Hex(platform::ByteView data);
};

} // namespace zentrova::kit
