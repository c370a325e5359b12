/*
 * Decodes a display status and a thumbnail answer, which is either a JPEG image or a notice that a
 * person has control. An image is checked from cheap to costly: type, declared size and text
 * length, then base64, then the decoded size and the first bytes. The first broken rule throws a
 * JsonError, so no partly checked image is returned.
 */
#include "domain/Zent/ZentDisplay.hpp"

#include "domain/Zent/ZentWire.hpp"

#include <array>

namespace zentrova::domain {

using platform::Json;
using platform::JsonError;
namespace w = zentwire;

namespace {

constexpr std::string_view invalidJpeg = "Invalid JPEG frame";
constexpr std::string_view invalidSuppressed = "Invalid suppressed frame";

/// A data-corrupted failure at the current coding path (the answer object itself).
[[noreturn]] void corrupted(std::string_view message) {
    throw JsonError(JsonError::Code::invalidValue, "", std::string(message));
}

// Maps each byte to its 6-bit value, or to -1 outside the alphabet. "=" also gets -1, so padding
// is accepted only where the decoder skips the lookup.
constexpr std::array<std::int8_t, 256> base64Values() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto base64Table = base64Values();

} // namespace

// Empty text has no groups and gives an empty byte list, not a failure.
std::optional<std::vector<std::uint8_t>> zentStrictBase64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        // Only the last group may be padded. In "AB=C" or "A=B=" a "=" remains among the looked-up
        // characters and fails there.
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::int8_t value = 0;
            if (k < 4 - static_cast<std::size_t>(padding)) {
                // The cast keeps bytes from 0x80 up from becoming negative indexes where char is
                // signed.
                value = base64Table[static_cast<unsigned char>(text[i + k])];
                if (value < 0)
                    return std::nullopt;
            }
            // Four 6-bit values fill 24 bits: "/9j/" is 63, 61, 35, 63, which gives the bytes FF
            // D8 FF. Padded places add zeros, so "QQ==" gives 0x410000 and passes the check below,
            // while "QR==" gives 0x411000 and is refused.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Bits under the padding must be zero, so one text stands for one byte string.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

ZentDisplayStatus ZentDisplayStatus::decode(const Json& j) {
    w::requireObject(j, "display status");
    return {w::requiredBool(j, "supported"), w::optionalBool(j, "running")};
}

ZentDisplayThumbnail ZentDisplayThumbnail::decode(const Json& j) {
    return decode(j, &zentStrictBase64Decode);
}

ZentDisplayThumbnail ZentDisplayThumbnail::decode(const Json& j, const Base64Decoder& base64) {
    w::requireObject(j, "display thumbnail");
    // The key's presence alone selects this branch, and an "image" key beside it is refused
    // whatever it holds.
    if (j.contains("suppressed")) {
        std::string suppressed = w::requiredString(j, "suppressed");
        if (suppressed != "human_has_control" || j.contains("image"))
            corrupted(invalidSuppressed);
        return humanHasControl();
    }
    std::string text = w::requiredString(j, "image");
    std::int64_t declared = w::requiredInteger(j, "bytes");
    std::string mimeType = w::requiredString(j, "mimeType");
    // Runs before decoding, so an overlong text is never handed to the decoder.
    if (mimeType != "image/jpeg" || declared < 3 || declared > maxBytes || text.size() > maxTextLength)
        corrupted(invalidJpeg);
    auto decoded = base64(text);
    if (!decoded || static_cast<std::int64_t>(decoded->size()) != declared)
        corrupted(invalidJpeg);
    const auto& b = *decoded;
    // Reading three bytes is in range because the size equals the declared one, which is at least
    // 3.
    if (b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        corrupted(invalidJpeg);
    return image(std::move(*decoded));
}

} // namespace zentrova::domain
