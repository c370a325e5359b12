#include "kit/LocalPreview/FileRangeReply.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/LocalPreview/LocalTunnelJSON.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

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

std::string FileRangeReply::parameters(const std::string& path, std::int64_t offset, std::int64_t length) {
    const auto wanted = std::clamp<std::int64_t>(length, 1, FileRangeReply::chunkBytes);
    try {
        return platform::json::writeCompact(
            platform::Json{{"path", path}, {"offset", offset}, {"length", wanted}});
    } catch (const std::exception&) {
        // A path that is not UTF-8 cannot be written as JSON text.
        return "{}";
    }
}

FileRangeChunk FileRangeReply::decodeChunk(platform::ByteView bytes, std::int64_t requestedOffset) {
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
                            size >= requestedOffset && reply->length == count &&
                            count <= FileRangeReply::chunkBytes && count <= size - requestedOffset &&
                            reply->eof && *reply->eof == (count == size - requestedOffset);
    if (!consistent)
        throw FileRangeError::malformedResponse();
    return {std::move(data), size, requestedOffset, *reply->eof, false};
}

} // namespace zentrova::kit
