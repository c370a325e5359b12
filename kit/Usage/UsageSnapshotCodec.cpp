#include "kit/Usage/UsageSnapshotCodec.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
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
    if (payload.empty())
        throw UsageSnapshotCodecError::unsupportedFormat(std::nullopt);
    if (payload.front() != expectedFormat)
        throw UsageSnapshotCodecError::unsupportedFormat(payload.front());
    return payload;
}

UsageSnapshot UsageSnapshotCodec::decode(std::string_view text, platform::ByteView contentSecretKey) {
    auto plain = Box::decrypt(sealedBundle(text, formatByte), contentSecretKey);
    auto snapshot = platform::json::parse(platform::textOf(plain)).get<UsageSnapshot>();
    if (snapshot.schemaVersion != UsageSnapshot::currentSchemaVersion)
        throw UsageSnapshotCodecError::unsupportedSchema(snapshot.schemaVersion);
    return snapshot;
}

UsageSnapshot UsageSnapshotCodec::decode(std::string_view text, const AccountKeys& accountKeys) {
    return decode(text, accountKeys.contentKeyPair().secretKey);
}

std::string UsageSnapshotCodec::formatDate(UsageSnapshot::Date date) {
    auto millis = floor<milliseconds>(date);
    auto seconds = floor<std::chrono::seconds>(millis);
    auto fraction = (millis - seconds).count();
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96]; // room for any int the fields could hold, so the text is never cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(fraction));
    return text;
}

std::optional<UsageSnapshot::Date> UsageSnapshotCodec::parseDate(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length, then "Z" or an offset "+HH:MM",
    // "+HHMM" (or with "-"). Read by hand: the text comes from other computers.
    std::size_t at = 0;
    auto number = [&](std::size_t count) -> std::optional<int> {
        if (text.size() - at < count)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = text[at + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at += count;
        return value;
    };
    auto literal = [&](char c) {
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    auto year = number(4);
    if (!year || !literal('-'))
        return std::nullopt;
    auto month = number(2);
    if (!month || !literal('-'))
        return std::nullopt;
    auto day = number(2);
    if (!day || !literal('T'))
        return std::nullopt;
    auto hour = number(2);
    if (!hour || !literal(':'))
        return std::nullopt;
    auto minute = number(2);
    if (!minute || !literal(':'))
        return std::nullopt;
    auto second = number(2);
    if (!second)
        return std::nullopt;
    int millis = 0;
    if (literal('.')) {
        const auto digitsFrom = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digitsFrom)
            return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i)
            millis = millis * 10 + (digitsFrom + i < at ? text[digitsFrom + i] - '0' : 0);
    }
    long offset = 0;
    if (!literal('Z')) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return std::nullopt;
        const bool west = text[at++] == '-';
        auto hours = number(2);
        literal(':');
        auto minutes = hours ? number(2) : std::nullopt;
        if (!hours || !minutes)
            return std::nullopt;
        if (*hours > 23 || *minutes > 59)
            return std::nullopt;
        offset = (west ? -1 : 1) * (*hours * 3600L + *minutes * 60L);
    }
    if (at != text.size())
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    std::tm check = tm;
    const std::int64_t seconds = timegm(&check);
    if (check.tm_mday != tm.tm_mday) // the 31st of a shorter month
        return std::nullopt;
    // A date the clock cannot hold (before 1678 or after 2261) is unreadable, not wrapped around.
    constexpr std::int64_t earliest =
        ceil<std::chrono::seconds>(system_clock::time_point::min().time_since_epoch()).count() + 1;
    constexpr std::int64_t latest =
        floor<std::chrono::seconds>(system_clock::time_point::max().time_since_epoch()).count() - 1;
    const std::int64_t instant = seconds - offset;
    if (instant < earliest || instant > latest)
        return std::nullopt;
    return system_clock::time_point(std::chrono::seconds(instant)) + milliseconds(millis);
}

} // namespace zentrova::kit
