#include "kit/LocalPreview/FileRangeClient.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/LocalPreview/LocalTunnelJSON.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <string_view>

namespace zentrova::kit {

namespace {

struct RangeReply {
    bool success = false;
    std::optional<std::string> content;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> length;
    std::optional<bool> eof;
    std::optional<std::string> error;
};

/// The reply record; nothing when it is no JSON object or a key has the wrong type.
std::optional<RangeReply> decodeRangeReply(platform::ByteView bytes) {
    auto json =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        RangeReply reply;
        reply.success = platform::json::requiredBool(*json, "success");
        reply.content = platform::json::optionalString(*json, "content");
        reply.size = local_tunnel_json::optionalWhole(*json, "size");
        reply.offset = local_tunnel_json::optionalWhole(*json, "offset");
        reply.length = local_tunnel_json::optionalWhole(*json, "length");
        reply.eof = platform::json::optionalBool(*json, "eof");
        reply.error = platform::json::optionalString(*json, "error");
        return reply;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

} // namespace

std::string FileRangeClient::parameters(const std::string& path, std::int64_t offset, std::int64_t length) {
    const auto wanted = std::clamp<std::int64_t>(length, 1, chunkBytes);
    try {
        return platform::json::writeCompact(
            platform::Json{{"path", path}, {"offset", offset}, {"length", wanted}});
    } catch (const std::exception&) {
        // A path that is not UTF-8 cannot be written as JSON text.
        return "{}";
    }
}

FileRangeChunk FileRangeClient::decodeChunk(platform::ByteView bytes, std::int64_t requestedOffset) {
    auto reply = decodeRangeReply(bytes);
    if (!reply)
        throw FileRangeError::malformedResponse();
    if (!reply->success)
        throw FileRangeError::remote(reply->error ? *reply->error : KitResources::tr("文件读取失败"));
    if (!reply->content || !Base64Coding::isStrict(*reply->content))
        throw FileRangeError::malformedResponse();
    platform::Bytes data;
    try {
        data = Base64Coding::decode(*reply->content);
    } catch (const std::exception&) {
        throw FileRangeError::malformedResponse();
    }
    if (!reply->size)
        return {std::move(data), std::nullopt, 0, true, true};
    const auto count = static_cast<std::int64_t>(data.size());
    const auto size = *reply->size;
    const bool consistent = reply->offset == requestedOffset && requestedOffset >= 0 &&
                            size >= requestedOffset && reply->length == count && count <= chunkBytes &&
                            count <= size - requestedOffset && reply->eof &&
                            *reply->eof == (count == size - requestedOffset);
    if (!consistent)
        throw FileRangeError::malformedResponse();
    return {std::move(data), size, requestedOffset, *reply->eof, false};
}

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
