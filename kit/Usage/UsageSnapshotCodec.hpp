#pragma once
// The sealed text of a first-format usage snapshot: standard base64 of the format byte 0x01 followed
// by a sealed box, to the account's content key, of the snapshot's canonical JSON. Also the one JSON
// form that the usage snapshot formats share: keys sorted, no whitespace, "/" unescaped, dates as
// ISO 8601 in UTC with three fractional digits.

#include "kit/Usage/UsageSnapshot.hpp"
#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

class AccountKeys;

class UsageSnapshotCodecError : public Error {
public:
    enum class Code { unsupportedFormat, unsupportedSchema, invalidBase64 };

    static UsageSnapshotCodecError unsupportedFormat(std::optional<std::uint8_t> firstByte);
    static UsageSnapshotCodecError unsupportedSchema(std::int64_t version);
    static UsageSnapshotCodecError invalidBase64();

    Code code;
    /// The first payload byte of `unsupportedFormat`, absent for an empty payload.
    std::optional<std::uint8_t> formatByte;
    /// The decoded schema version of `unsupportedSchema`.
    std::int64_t schemaVersion = 0;

    friend bool operator==(const UsageSnapshotCodecError& a, const UsageSnapshotCodecError& b) {
        return a.code == b.code && a.formatByte == b.formatByte && a.schemaVersion == b.schemaVersion;
    }

private:
    UsageSnapshotCodecError(Code code, std::string message);
};

struct UsageSnapshotCodec {
    static constexpr std::uint8_t formatByte = 0x01;

    /// The stored text. Throws JsonError for a value that has no JSON form (a non-finite number) and
    /// BoxError for an unusable key.
    static std::string encode(const UsageSnapshot& snapshot, platform::ByteView contentPublicKey);
    /// The snapshot of a stored text. Checks, in this order, and throws: UsageSnapshotCodecError
    /// invalidBase64, unsupportedFormat; BoxError; JsonError; unsupportedSchema.
    static UsageSnapshot decode(std::string_view text, platform::ByteView contentSecretKey);
    static UsageSnapshot decode(std::string_view text, const AccountKeys& accountKeys);
    /// The bytes of a stored sealed value after its format byte (the Box bundle). Throws
    /// UsageSnapshotCodecError: invalidBase64; unsupportedFormat with the first byte, or none for an
    /// empty value. Account documents share it.
    static platform::Bytes sealedBundle(std::string_view text, std::uint8_t expectedFormat);
    /// `sealedBundle` with the format byte left in front (the bundle starts at index 1), for callers
    /// that open it in place.
    static platform::Bytes sealedPayload(std::string_view text, std::uint8_t expectedFormat);
    /// The canonical JSON bytes of the snapshot (what `encode` seals).
    static std::string canonicalJSON(const UsageSnapshot& snapshot);

    /// The canonical text of a usage document's JSON: keys sorted, no whitespace, "/" unescaped. Both
    /// formats and the size measure of fitting use it.
    static std::string writeCanonical(const platform::Json& value);

    /// "2025-01-02T03:04:05.678Z": UTC, three fractional digits (finer parts cut off).
    static std::string formatDate(UsageSnapshot::Date date);
    /// The platform's internet date-time reader (platform::parseInternetDate), under the name the
    /// usage documents' readers call.
    static std::optional<UsageSnapshot::Date> parseDate(std::string_view text);
};

} // namespace zentrova::kit
