/*
 * Turns a usage snapshot into its stored text and back. Encoding goes from snapshot to canonical
 * JSON, sealed box, leading format byte and base64; decoding undoes these steps in reverse and
 * stops at the first one that fails. The format byte stays outside the sealed box, so a payload of
 * another format is refused before any decryption, while the schema version lies inside and is
 * checked only after parsing. No state is kept between calls.
 */
#include "kit/Usage/UsageSnapshotCodec.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "platform/InternetDate.hpp"
#include "platform/Json.hpp"

#include <cstdio>
#include <ctime>

namespace zentrova::kit {

using namespace std::chrono;

UsageSnapshotCodecError::UsageSnapshotCodecError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

UsageSnapshotCodecError UsageSnapshotCodecError::unsupportedFormat(std::optional<std::uint8_t> firstByte) {
    UsageSnapshotCodecError e(Code::unsupportedFormat, "unsupportedFormat");
    e.formatByte = firstByte;
    return e;
}

UsageSnapshotCodecError UsageSnapshotCodecError::unsupportedSchema(std::int64_t version) {
    UsageSnapshotCodecError e(Code::unsupportedSchema, "unsupportedSchema");
    e.schemaVersion = version;
    return e;
}

UsageSnapshotCodecError UsageSnapshotCodecError::invalidBase64() {
    return UsageSnapshotCodecError(Code::invalidBase64, "invalidBase64");
}

std::string UsageSnapshotCodec::writeCanonical(const platform::Json& value) {
    // nlohmann's object keeps its members sorted by key, which is the canonical order.
    return platform::json::writeCompact(value, platform::SlashEscaping::plain);
}

std::string UsageSnapshotCodec::canonicalJSON(const UsageSnapshot& snapshot) {
    return writeCanonical(platform::Json(snapshot));
}

std::string UsageSnapshotCodec::encode(const UsageSnapshot& snapshot, platform::ByteView contentPublicKey) {
    auto json = canonicalJSON(snapshot);
    auto sealed = Box::encrypt(platform::bytesOf(json), contentPublicKey);
    platform::Bytes payload;
    payload.reserve(sealed.size() + 1);
    payload.push_back(formatByte);
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    return Base64Coding::encode(payload);
}

platform::Bytes UsageSnapshotCodec::sealedBundle(std::string_view text, std::uint8_t expectedFormat) {
    platform::Bytes payload = sealedPayload(text, expectedFormat);
    // An empty payload has already thrown in sealedPayload, so there is a first byte to erase.
    // Erasing it shifts the whole bundle down by one, a cost that callers of sealedPayload avoid.
    payload.erase(payload.begin());
    return payload;
}

platform::Bytes UsageSnapshotCodec::sealedPayload(std::string_view text, std::uint8_t expectedFormat) {
    platform::Bytes payload;
    try {
        payload = Base64Coding::decode(text);
    } catch (const Base64CodingError&) {
        throw UsageSnapshotCodecError::invalidBase64();
    }
    // This test must come before front(), which is undefined on an empty container. It also lets
    // the error tell "no byte at all" (no value) from "a wrong byte" (its value).
    if (payload.empty())
        throw UsageSnapshotCodecError::unsupportedFormat(std::nullopt);
    if (payload.front() != expectedFormat)
        throw UsageSnapshotCodecError::unsupportedFormat(payload.front());
    return payload;
}

UsageSnapshot UsageSnapshotCodec::decode(std::string_view text, platform::ByteView contentSecretKey) {
    auto plain = Box::decrypt(sealedBundle(text, formatByte), contentSecretKey);
    auto snapshot = platform::json::parse(platform::textOf(plain)).get<UsageSnapshot>();
    // The version is compared only once the whole snapshot has been converted, so a document whose
    // fields do not convert fails with the conversion's error, whatever version it carries.
    if (snapshot.schemaVersion != UsageSnapshot::currentSchemaVersion)
        throw UsageSnapshotCodecError::unsupportedSchema(snapshot.schemaVersion);
    return snapshot;
}

UsageSnapshot UsageSnapshotCodec::decode(std::string_view text, const AccountKeys& accountKeys) {
    return decode(text, accountKeys.contentKeyPair().secretKey);
}

std::string UsageSnapshotCodec::formatDate(UsageSnapshot::Date date) {
    // floor rounds towards the earlier time, also before 1970, so the fraction stays within 0 to
    // 999. One millisecond before the epoch gives second -1 and fraction 999, printed as
    // 1969-12-31T23:59:59.999Z; plain truncation would give a negative fraction there.
    auto millis = floor<milliseconds>(date);
    auto seconds = floor<std::chrono::seconds>(millis);
    auto fraction = (millis - seconds).count();
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96]; // room for any int the fields could hold, so the text is never cut
    // tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 print as 2025-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(fraction));
    return text;
}

std::optional<UsageSnapshot::Date> UsageSnapshotCodec::parseDate(std::string_view text) {
    return platform::parseInternetDate(text);
}

} // namespace zentrova::kit
