#pragma once
// The conversation-state document's two forms: its JSON (shared with the companion apps, unknown
// entry members kept) and its relay value, base64 of the format byte 0x01 and a sealed box of the
// JSON for the account's content key.

#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"
#include "store/Sync/ConvStateDoc.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::store {

struct ConvStateDocCodec {
    static constexpr std::uint8_t formatByte = 0x01;

    /// Keys sorted, "/" unescaped.
    static std::string encodeJSON(const ConvStateDoc& document);
    /// encodeJSON through a JSON tree, without the streaming writer: what that writer must match.
    static std::string encodeTreeJSON(const ConvStateDoc& document);
    /// The same members, "/" escaped: the text kept in the local row.
    static std::string encodeStoredJSON(const ConvStateDoc& document);
    /// Throws JsonError for malformed JSON, a missing required key or a value of the wrong type;
    /// no version check.
    static ConvStateDoc decodeJSON(std::string_view json);
    /// decodeJSON, then v must be 1 (UsageSnapshotCodecError unsupportedSchema otherwise).
    static ConvStateDoc parse(std::string_view json);
    static ConvStateDoc parse(const platform::Bytes& json);

    /// The relay value sealed for `contentPublicKey`; throws the sealing errors.
    static std::string encode(const ConvStateDoc& document, platform::ByteView contentPublicKey);
    /// Throws UsageSnapshotCodecError (invalidBase64, unsupportedFormat, unsupportedSchema), BoxError
    /// and the JSON reader's errors.
    static ConvStateDoc decode(std::string_view value, platform::ByteView contentSecretKey);

    // The flags object, shared with the reader of the earlier local format.
    static ConversationFlags decodeFlags(const platform::Json& object);
    static platform::Json encodeFlags(const ConversationFlags& flags);
    static ConvStateDoc decodeDocument(const platform::Json& object);
};

} // namespace zentrova::store
