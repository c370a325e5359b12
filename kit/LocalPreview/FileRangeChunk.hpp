#pragma once
// One checked answer of a ranged file read: the bytes and where they lie in the file, or the whole
// file when the computer sent it instead of the range.

#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct FileRangeChunk {
    platform::Bytes data;
    /// The file's size; nothing for a whole-file answer.
    std::optional<std::int64_t> size;
    /// 0 for a whole-file answer.
    std::int64_t offset = 0;
    /// `data` reaches the end of the file (always for a whole-file answer).
    bool eof = false;
    bool wholeFile = false;
    friend bool operator==(const FileRangeChunk&, const FileRangeChunk&) = default;
};

} // namespace zentrova::kit
