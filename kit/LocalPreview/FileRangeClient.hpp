#pragma once
// Reads a file on a computer one checked byte range at a time through its "readFile" call, and
// assembles a whole file up to a byte limit, reporting progress and noticing a file that changes while
// it is read. How the call reaches the computer is the caller's: `call` takes the parameters as JSON
// text and returns the reply's bytes. Nothing is retried here.

#include "kit/LocalPreview/FileRangeChunk.hpp"
#include "kit/LocalPreview/FileRangeReply.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::kit {

class FileRangeClient {
public:
    using Call = std::function<platform::Async<platform::Bytes>(std::string paramsJSON)>;
    /// Bytes received so far and the total the computer reported, on the reading task.
    using Progress = std::function<void(std::int64_t received, std::optional<std::int64_t> total)>;

    static constexpr std::int64_t chunkBytes = FileRangeReply::chunkBytes;

    explicit FileRangeClient(Call call)
        : call_(std::move(call)) {}

    /// One range: `length` raised to 1 and cut to `chunkBytes`. Throws FileRangeError (a negative offset
    /// fails before any call), the call's own errors and CancellationError.
    platform::Async<FileRangeChunk> readChunk(std::string path, std::int64_t offset,
                                              std::int64_t length) const;

    /// The whole file, never holding more than `limit` bytes. With `tolerateChange` a file that grows or
    /// shrinks is read to the end the computer reports last; without it a changed size fails the read.
    platform::Async<platform::Bytes> readAll(std::string path, std::optional<std::int64_t> knownSize,
                                             std::int64_t limit, Progress progress,
                                             bool tolerateChange) const;

    /// The checked chunk of one reply to a read at `requestedOffset`; throws FileRangeError.
    static FileRangeChunk decodeChunk(platform::ByteView reply, std::int64_t requestedOffset) {
        return FileRangeReply::decodeChunk(reply, requestedOffset);
    }
    static std::string parameters(const std::string& path, std::int64_t offset, std::int64_t length) {
        return FileRangeReply::parameters(path, offset, length);
    }

private:
    Call call_;
};

} // namespace zentrova::kit
