/*
 * Turns a hidden list into the text kept in the relay and back again. Encoding runs from JSON
 * through encryption to base64, and decoding undoes those steps in reverse. Parsing is separate,
 * so bytes that are already decrypted get the same schema check.
 */
#include "kit/Prefs/HiddenListCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"

namespace zentrova::kit {

std::string HiddenListCodec::encode(const HiddenList& list, platform::ByteView contentPublicKey) {
    const std::string text = list.json();
    // The format byte stays in front of the encrypted bundle, so decode can check it before the
    // secret key is used.
    platform::Bytes payload{formatByte};
    const platform::Bytes bundle =
        Box::encrypt(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     contentPublicKey);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

HiddenList HiddenListCodec::decode(std::string_view text, platform::ByteView contentSecretKey) {
    const platform::Bytes bundle = UsageSnapshotCodec::sealedBundle(text, formatByte);
    return parse(Box::decrypt(bundle, contentSecretKey));
}

HiddenList HiddenListCodec::parse(platform::ByteView json) {
    HiddenList list =
        HiddenList::fromJSON(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    if (list.v != HiddenList::schemaVersion)
        throw UsageSnapshotCodecError::unsupportedSchema(list.v);
    return list;
}

} // namespace zentrova::kit
