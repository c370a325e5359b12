#pragma once
// The sealed text of a V2 usage snapshot: standard base64 of the format byte 0x02 followed by a sealed
// box, to the account's content key, of the zlib stream of the fitted snapshot's canonical JSON. Opening
// also takes format 0x01, a sealed box of the JSON itself. Every size is bounded before work is done.

#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

class AccountKeys;

struct UsageSnapshotV2Codec {
    static constexpr std::uint8_t formatByte = 0x02;
    /// The largest value text, in UTF-8 bytes, that is written or read.
    static constexpr std::size_t maxEncodedValueBytes = 262144;
    /// The largest JSON handed to the decoder (decompressed, or unsealed for format 1).
    static constexpr std::size_t maxDecodedJSONBytes = 262144;

    /// Fits the snapshot to 65536 bytes of canonical JSON, compresses, seals and encodes it. Throws
    /// JsonError (no JSON form), UsageZlibError, BoxError, or UsageSnapshotV2CodecError tooLarge when
    /// the text exceeds 262144 bytes.
    static std::string encode(const UsageSnapshotV2& snapshot, platform::ByteView contentPublicKey);
    /// Exactly the bytes that `encode` compresses.
    static std::string canonicalJSON(const UsageSnapshotV2& snapshot);
    /// The normalised snapshot of a value. Checks, in this order: text size (tooLarge), base64
    /// (invalidBase64: any character outside the alphabet and its padding, line breaks included), the
    /// format byte (unsupportedFormat), the sealed box (BoxError, unchanged), the size of the JSON
    /// (tooLarge), then the JSON itself (decodeJSON).
    static UsageSnapshotV2 decode(std::string_view text, platform::ByteView contentSecretKey);
    static UsageSnapshotV2 decode(std::string_view text, const AccountKeys& accountKeys);
    /// The normalised snapshot of JSON bytes. Throws corruptPayload when they hold no object with an
    /// integer "schemaVersion", unsupportedSchema for a version other than 2, and corruptPayload when
    /// the document does not decode.
    static UsageSnapshotV2 decodeJSON(std::string_view json);
};

} // namespace zentrova::kit
