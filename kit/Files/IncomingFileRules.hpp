#pragma once
// The limits of a file that the computer sends to the phone, and the title prefix by which readers
// recognise the file-inbox session.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zentrova::kit {

struct IncomingFileRules {
    static constexpr std::int64_t maxBytes = 26214400;
    static constexpr std::int64_t chunkBytes = 8388608;
    static constexpr std::size_t maxChunks = 4;
    static constexpr std::size_t maxNoteCharacters = 500;
    static constexpr std::string_view dropboxTitlePrefix = "文件收件箱 · ";

    static bool isDropboxTitle(std::string_view title) { return title.starts_with(dropboxTitlePrefix); }
};

static_assert(IncomingFileRules::dropboxTitlePrefix.size() == 19);

} // namespace zentrova::kit
