/*
 * Converts the override document to sealed relay text and back. Encoding goes from JSON through
 * the sealed box to base64; decoding runs the steps in reverse and ends in parse(), which also
 * serves callers that already hold the opened JSON.
 */
#include "store/Visibility/VisibilityOverrideCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

namespace zentrova::store {

std::string VisibilityOverrideCodec::encodeJSON(const VisibilityOverrideDocument& document) {
    return platform::json::writeCompact(document.toJson(), platform::SlashEscaping::plain);
}

std::string VisibilityOverrideCodec::encode(const VisibilityOverrideDocument& document,
                                            platform::ByteView contentPublicKey) {
    // Needs a name of its own, because the view given to the box points into this string.
    const std::string json = encodeJSON(document);
    const platform::Bytes sealed =
        kit::Box::encrypt(platform::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
                          contentPublicKey);
    platform::Bytes value;
    value.reserve(sealed.size() + 1);
    // Stays outside the sealed box, so the format can be told before anything is decrypted.
    value.push_back(formatByte);
    value.insert(value.end(), sealed.begin(), sealed.end());
    return kit::Base64Coding::encode(value);
}

VisibilityOverrideDocument VisibilityOverrideCodec::decode(std::string_view value,
                                                           platform::ByteView contentSecretKey) {
    return parse(
        kit::Box::decrypt(kit::UsageSnapshotCodec::sealedBundle(value, formatByte), contentSecretKey));
}

VisibilityOverrideDocument VisibilityOverrideCodec::parse(std::string_view json) {
    VisibilityOverrideDocument document = VisibilityOverrideDocument::fromJson(platform::json::parse(json));
    // fromJson() has already turned a missing or non-numeric version into 1, so only a stated one
    // fails here: 0 throws, 2 passes.
    if (document.v < 1)
        throw kit::UsageSnapshotCodecError::unsupportedSchema(document.v);
    return document;
}

VisibilityOverrideDocument VisibilityOverrideCodec::parse(const platform::Bytes& json) {
    return parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

} // namespace zentrova::store
