#include "kit/LocalPreview/FileRangeClient.hpp"

#include "kit/LocalPreview/FileRangeError.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <string_view>

namespace zentrova::kit {

platform::Async<FileRangeChunk> FileRangeClient::readChunk(std::string path, std::int64_t offset,
                                                           std::int64_t length) const {
    if (offset < 0)
        throw FileRangeError::malformedResponse();
    co_await platform::throwIfCancelled();
    auto reply = co_await call_(parameters(path, offset, length));
    co_return decodeChunk(reply, offset);
}

platform::Async<platform::Bytes> FileRangeClient::readAll(std::string path,
                                                          std::optional<std::int64_t> knownSize,
                                                          std::int64_t limit, Progress progress,
                                                          bool tolerateChange) const {
    if (knownSize && *knownSize > limit)
        throw FileRangeError::tooLarge(*knownSize, limit);
    co_await platform::throwIfCancelled();
    platform::Bytes gathered;
    std::optional<std::int64_t> expected;
    std::optional<std::int64_t> total;
    for (;;) {
        const auto offset = static_cast<std::int64_t>(gathered.size());
        FileRangeChunk chunk;
        try {
            chunk = co_await readChunk(path, offset, chunkBytes);
        } catch (const FileRangeError& e) {
            // The file shrank under the reader: what was read is what there is.
            if (tolerateChange && e.code == FileRangeError::Code::remote &&
                e.message.find("beyond the end") != std::string::npos)
                co_return gathered;
            throw;
        }
        const auto count = static_cast<std::int64_t>(chunk.data.size());
        if (chunk.wholeFile) {
            if (!gathered.empty() || offset > 0)
                throw FileRangeError::changedWhileReading();
            if (count > limit)
                throw FileRangeError::tooLarge(count, limit);
            if (progress)
                progress(count, count);
            co_return std::move(chunk.data);
        }
        const auto size = *chunk.size;
        if (expected && *expected != size && !tolerateChange)
            throw FileRangeError::changedWhileReading();
        if (size > limit)
            throw FileRangeError::tooLarge(size, limit);
        total = size;
        if (offset + count > limit)
            throw FileRangeError::tooLarge(offset + count, limit);
        gathered.insert(gathered.end(), chunk.data.begin(), chunk.data.end());
        if (progress)
            progress(static_cast<std::int64_t>(gathered.size()), total);
        if (chunk.eof)
            break;
        if (count == 0) {
            if (tolerateChange)
                break;
            throw FileRangeError::changedWhileReading();
        }
        expected = total;
        co_await platform::throwIfCancelled();
    }
    if (total && static_cast<std::int64_t>(gathered.size()) != *total && !tolerateChange)
        throw FileRangeError::changedWhileReading();
    co_return gathered;
}

} // namespace zentrova::kit
