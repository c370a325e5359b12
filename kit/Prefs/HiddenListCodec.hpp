#pragma once
// The sealed form of the hidden list in the relay's key-value store: base64 of the format byte 1 and a
// Box bundle, to the account's content key, around the list's JSON (keys sorted, "/" unescaped).

#include "kit/Prefs/HiddenList.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct HiddenListCodec {
    static constexpr std::uint8_t formatByte = 1;

    /// The sealed value of `list` for `contentPublicKey`. Throws BoxError for a key that is not 32
    /// bytes and JsonError for a text that is not UTF-8.
    static std::string encode(const HiddenList& list, platform::ByteView contentPublicKey);
    /// Opens a value under this one secret key. Throws UsageSnapshotCodecError (invalidBase64,
    /// unsupportedFormat), BoxError and the failures of `parse`.
    static HiddenList decode(std::string_view text, platform::ByteView contentSecretKey);
    /// The list of a document's JSON bytes. Throws JsonError, and UsageSnapshotCodecError
    /// unsupportedSchema when "v" is not 1.
    static HiddenList parse(platform::ByteView json);
};

} // namespace zentrova::kit
