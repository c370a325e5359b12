/*
 * Turns the raw bytes of a tunnel reply into a checked JSON object, and its header and body fields
 * into usable values. decodeReply comes first and throws unless the envelope reports success;
 * headerRows and bodyField then read from the object it returns. Both decodeReply and bodyField
 * pass their field reads through strictly, so a wrongly typed field surfaces as malformedResponse,
 * while headerRows lets its JsonError out to the caller.
 */
#include "kit/LocalPreview/LocalTunnelReply.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/LocalTransferCoding.hpp"
#include "platform/BulkJson.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

using platform::Bytes;
using platform::Json;

/// The Base64 text of 1 MiB: a longer body field cannot decode to a body the phone takes.
constexpr std::size_t maxBodyFieldCharacters = (LocalTransferCoding::maxBodyBytes + 2) / 3 * 4;

} // namespace

std::vector<std::vector<std::string>> LocalTunnelReply::headerRows(const Json& reply) {
    const auto& rows = platform::json::requiredMember(reply, "headers");
    if (!rows.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "headers", "not an array");
    std::vector<std::vector<std::string>> out;
    // Rows of any length pass here, even empty ones; headerList is what drops those shorter than
    // two.
    for (const auto& row : rows) {
        if (!row.is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "headers", "row not an array");
        std::vector<std::string> strings;
        for (const auto& cell : row)
            strings.push_back(platform::json::stringElement(cell, "headers"));
        out.push_back(std::move(strings));
    }
    return out;
}

Json LocalTunnelReply::headerObject(const std::vector<LocalHeader>& headers) {
    Json object = Json::object();
    for (const auto& header : headers) {
        // Names differing only in case share one key: "Accept: a" followed by "accept: b" gives
        // accept "a, b", in list order.
        const auto key = platform::text::lowercased(header.name);
        auto found = object.find(key);
        if (found == object.end()) {
            object[key] = header.value;
            continue;
        }
        *found = found->get<std::string>() + (key == "cookie" ? "; " : ", ") + header.value;
    }
    return object;
}

std::vector<LocalHeader> LocalTunnelReply::headerList(const std::vector<std::vector<std::string>>& rows) {
    std::vector<LocalHeader> headers;
    for (const auto& row : rows)
        if (row.size() >= 2)
            headers.push_back({row[0], row[1]});
    return headers;
}

// With bodies of at most 1 MiB, the longest text allowed is (1048576 + 2) / 3 * 4 = 1398104
// characters, the size rounded up to whole groups of four.
Bytes LocalTunnelReply::bodyField(const Json& reply, const Base64Decoder& decode) {
    const auto body =
        LocalTunnelReply::strictly([&] { return platform::json::optionalString(reply, "body"); });
    const auto encoding =
        LocalTunnelReply::strictly([&] { return platform::json::optionalString(reply, "bodyEncoding"); });
    // Both fields have been read by now, so a wrongly typed bodyEncoding fails the reply even when
    // the body is empty.
    if (!body || body->empty())
        return {};
    // Measure before decoding: a longer text cannot be a body of at most 1 MiB, and decoding it first
    // would make the phone hold whatever the computer sends.
    if (body->size() > maxBodyFieldCharacters || !Base64Coding::isStrict(*body))
        throw LocalTunnelError::malformedResponse();
    Bytes bytes;
    // A supplied decoder may throw any standard exception, and callers still see one error kind.
    try {
        bytes = decode ? decode(*body) : Base64Coding::decode(*body);
    } catch (const std::exception&) {
        throw LocalTunnelError::malformedResponse();
    }
    // A missing bodyEncoding means identity. This call stays outside the try, so an error it
    // throws keeps its own type.
    return LocalTransferCoding::decode(std::move(bytes), encoding.value_or("identity"));
}

Json LocalTunnelReply::decodeReply(platform::ByteView bytes) {
    auto json = platform::json::tryParseBulk(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!json || !json->is_object())
        throw LocalTunnelError::malformedResponse();
    bool success = false;
    std::optional<std::string> code, message;
    LocalTunnelReply::strictly([&] {
        success = platform::json::requiredBool(*json, "success");
        code = platform::json::optionalString(*json, "code");
        message = platform::json::optionalString(*json, "message");
        return 0;
    });
    // The code and message are checked before this, so a refusal whose message is not a string is
    // reported as malformed, not remote.
    if (!success)
        throw LocalTunnelError::remote(code.value_or("unknown"), message.value_or(""));
    // The envelope's own keys stay in the returned object beside the reply's fields.
    return std::move(*json);
}

} // namespace zentrova::kit
