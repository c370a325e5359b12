#include "kit/Usage/UsageSnapshotCodec.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "platform/Json.hpp"

#include <cstdio>
#include <ctime>
#include <regex>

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

std::string UsageSnapshotCodec::canonicalJSON(const UsageSnapshot& snapshot) {
    // nlohmann's object keeps its members sorted by key, which is the canonical order.
    platform::Json json = snapshot;
    return platform::json::writeCompact(json, platform::SlashEscaping::plain);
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

UsageSnapshot UsageSnapshotCodec::decode(std::string_view text, platform::ByteView contentSecretKey) {
    platform::Bytes payload;
    try {
        payload = Base64Coding::decode(text);
    } catch (const Base64CodingError&) {
        throw UsageSnapshotCodecError::invalidBase64();
    }
    if (payload.empty())
        throw UsageSnapshotCodecError::unsupportedFormat(std::nullopt);
    if (payload.front() != formatByte)
        throw UsageSnapshotCodecError::unsupportedFormat(payload.front());
    auto plain = Box::decrypt(platform::ByteView(payload).subspan(1), contentSecretKey);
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
    static const std::regex pattern(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|([+-])(\d{2}):?(\d{2}))$)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, pattern))
        return std::nullopt;
    auto number = [&](int group) { return std::stoi(m[group].str()); };
    std::tm tm{};
    tm.tm_year = number(1) - 1900;
    tm.tm_mon = number(2) - 1;
    tm.tm_mday = number(3);
    tm.tm_hour = number(4);
    tm.tm_min = number(5);
    tm.tm_sec = number(6);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    std::tm check = tm;
    auto seconds = timegm(&check);
    if (check.tm_mday != tm.tm_mday) // the 31st of a shorter month
        return std::nullopt;
    int millis = 0;
    if (m[7].matched) {
        auto digits = m[7].str().substr(0, 3);
        digits.resize(3, '0');
        millis = std::stoi(digits);
    }
    long offset = 0;
    if (m[8].str() != "Z") {
        int hours = number(10);
        int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (m[9].str() == "-" ? -1 : 1) * (hours * 3600L + minutes * 60L);
    }
    return system_clock::from_time_t(seconds - offset) + milliseconds(millis);
}

} // namespace zentrova::kit
