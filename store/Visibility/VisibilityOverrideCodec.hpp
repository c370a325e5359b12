#pragma once
// The relay value of the visibility override document: base64 of the format byte 0x01 and a sealed
// box of the document's JSON (member names sorted, "/" unescaped).

#include "platform/crypto/Bytes.hpp"
#include "store/Visibility/VisibilityOverrideDocument.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::store {

struct VisibilityOverrideCodec {
    static constexpr std::uint8_t formatByte = 0x01;

    static std::string encodeJSON(const VisibilityOverrideDocument& document);
    /// Throws the sealing errors.
    static std::string encode(const VisibilityOverrideDocument& document,
                              platform::ByteView contentPublicKey);
    /// Throws UsageSnapshotCodecError (invalidBase64, unsupportedFormat, unsupportedSchema), BoxError and
    /// JsonError.
    static VisibilityOverrideDocument decode(std::string_view value, platform::ByteView contentSecretKey);
    /// A version below 1 throws UsageSnapshotCodecError unsupportedSchema; later versions read as 1.
    static VisibilityOverrideDocument parse(std::string_view json);
    static VisibilityOverrideDocument parse(const platform::Bytes& json);
};

} // namespace zentrova::store
