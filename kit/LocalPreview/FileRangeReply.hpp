#pragma once
// The parameters and the strict check of one ranged "readFile" answer, apart from the reading client so
// that the checks can be run on any bytes without a runtime.

#include "kit/LocalPreview/FileRangeChunk.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct FileRangeReply {
    /// The largest range asked for in one call, and the largest range answer accepted.
    static constexpr std::int64_t chunkBytes = 262144;

    /// The checked chunk of one reply to a read at `requestedOffset`; throws FileRangeError.
    static FileRangeChunk decodeChunk(platform::ByteView reply, std::int64_t requestedOffset);
    /// The parameters text of one range request: the length raised to 1 and cut to `chunkBytes`; "{}"
    /// when the path cannot be written as JSON text.
    static std::string parameters(const std::string& path, std::int64_t offset, std::int64_t length);
};

} // namespace zentrova::kit
