#pragma once
// The stored form of the inbox documents: base64 of a format byte followed by a public-key box for
// the account's content key. Format 2, which the writer always produces, boxes a zlib stream of the
// JSON; format 1 boxes the JSON itself. Both the stored text and the opened JSON are bounded to
// 524,288 bytes, inflation included. Stateless: every operation may run on any thread.

#include "kit/Inbox/AgentInboxDeletedState.hpp"
#include "kit/Inbox/AgentInboxReadState.hpp"
#include "kit/Inbox/AgentInboxRing.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AgentInboxCodec {
    static constexpr std::uint8_t compressedFormatByte = 2;
    static constexpr std::uint8_t plainFormatByte = 1;
    static constexpr std::size_t maxEncodedValueBytes = 524288;
    static constexpr std::size_t maxDecodedJSONBytes = 524288;

    /// Throws UsageZlibError for empty JSON, BoxError for an unusable key, AgentInboxCodecError
    /// tooLarge for a sealed text over the limit.
    static std::string seal(platform::ByteView json, platform::ByteView contentPublicKey);
    /// Throws AgentInboxCodecError (tooLarge before anything is decoded, invalidBase64,
    /// unsupportedFormat, then tooLarge or corruptPayload for the contents) and BoxError.
    static platform::Bytes open(std::string_view text, platform::ByteView contentSecretKey);

    /// The last 200 messages, keys sorted, "/" unescaped.
    static std::string encodeRing(const AgentInboxRing& ring, platform::ByteView contentPublicKey);
    static AgentInboxRing decodeRing(std::string_view text, platform::ByteView contentSecretKey);
    /// corruptPayload for a document that is not a ring, unsupportedSchema for another version.
    /// Messages of another machine are dropped; no cap applies.
    static AgentInboxRing decodeRingJSON(platform::ByteView json);

    static std::string encodeReadState(const AgentInboxReadState& state, platform::ByteView contentPublicKey);
    static AgentInboxReadState decodeReadState(std::string_view text, platform::ByteView contentSecretKey);
    static std::string encodeDeletedState(const AgentInboxDeletedState& state,
                                          platform::ByteView contentPublicKey);
    static AgentInboxDeletedState decodeDeletedState(std::string_view text,
                                                     platform::ByteView contentSecretKey);

    /// The JSON texts the encoders seal.
    static std::string ringJSON(const AgentInboxRing& ring);
    static std::string readStateJSON(const AgentInboxReadState& state);
    static std::string deletedStateJSON(const AgentInboxDeletedState& state);
};

} // namespace zentrova::kit
