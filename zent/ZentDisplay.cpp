/*
 * Decodes the display's status and its thumbnail. A thumbnail answer is either a notice that the
 * picture is withheld or a JPEG, which passes cheap checks on type and size before the Base64
 * decoder runs and checks on the bytes after it.
 */
#include "zent/ZentDisplay.hpp"

#include "domain/Zent/ZentWire.hpp"
#include "platform/Base64.hpp"

namespace zentrova::zent {

using platform::Json;
using platform::JsonError;
namespace w = domain::zentwire;

namespace {

constexpr std::string_view invalidJpeg = "Invalid JPEG frame";
constexpr std::string_view invalidSuppressed = "Invalid suppressed frame";

/// A data-corrupted failure at the current coding path (the answer object itself).
[[noreturn]] void corrupted(std::string_view message) {
    throw JsonError(JsonError::Code::invalidValue, "", std::string(message));
}

} // namespace

ZentDisplayStatus ZentDisplayStatus::decode(const Json& j) {
    w::requireObject(j, "display status");
    return {w::requiredBool(j, "supported"), w::optionalBool(j, "running")};
}

ZentDisplayThumbnail ZentDisplayThumbnail::decode(const Json& j) {
    return decode(j, &platform::Base64::decodeStrict);
}

ZentDisplayThumbnail ZentDisplayThumbnail::decode(const Json& j, const Base64Decoder& base64) {
    w::requireObject(j, "display thumbnail");
    // The presence of the key, not its value, selects this branch, so an unknown reason fails
    // instead of falling through to the image.
    if (j.contains("suppressed")) {
        std::string suppressed = w::requiredString(j, "suppressed");
        if (suppressed != "human_has_control" || j.contains("image"))
            corrupted(invalidSuppressed);
        return humanHasControl();
    }
    std::string text = w::requiredString(j, "image");
    std::int64_t declared = w::requiredInteger(j, "bytes");
    std::string mimeType = w::requiredString(j, "mimeType");
    // The lower bound of 3 also guards the reads of `b[0]` to `b[2]` below, once the decoded size
    // has been matched to `declared`.
    if (mimeType != "image/jpeg" || declared < 3 || declared > maxBytes || text.size() > maxTextLength)
        corrupted(invalidJpeg);
    auto decoded = base64(text);
    // Declaring 10 bytes and decoding to 12 is refused.
    if (!decoded || static_cast<std::int64_t>(decoded->size()) != declared)
        corrupted(invalidJpeg);
    const auto& b = *decoded;
    if (b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        corrupted(invalidJpeg);
    return image(std::move(*decoded));
}

} // namespace zentrova::zent
