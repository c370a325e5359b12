/*
 * Builds request URLs for the account service and turns its failed answers into AccountError
 * values. A failed answer goes through mapError, which reads the JSON error code and the
 * Retry-After delay first, then lets a known code decide before the HTTP status does. The delay is
 * parsed as a number of seconds or, failing that, as an HTTP date. The date parser is a chain of
 * small readers that share one position in the text, each moving it past what it accepted. Nothing
 * here keeps state between calls, and the current time is passed in.
 */
#include "kit/Auth/AccountWire.hpp"

#include "platform/Json.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

namespace zentrova::kit {

namespace {

using Code = AccountError::Code;

// Spelled-out ASCII ranges keep the answer independent of the C locale, which std::isalnum would
// follow.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

/// The error code table: the service's code, compared exactly.
std::optional<AccountError> byCode(std::string_view code,
                                   const std::optional<std::chrono::duration<double>>& retryAfter) {
    struct Entry {
        std::string_view code;
        Code error;
    };
    static constexpr std::array<Entry, 15> table{{
        {"invalid_credentials", Code::invalidCredentials},
        {"code_invalid", Code::codeInvalid},
        {"rate_limited", Code::rateLimited},
        {"weak_password", Code::weakPassword},
        {"email_invalid", Code::emailInvalid},
        {"apple_not_registered", Code::appleNotRegistered},
        {"apple_rejected", Code::appleRejected},
        {"bad_secret", Code::badSecret},
        {"account_exists", Code::accountExists},
        {"already_migrated", Code::alreadyMigrated},
        {"too_many_devices", Code::tooManyDevices},
        {"unavailable", Code::unavailable},
        {"device_revoked", Code::deviceRevoked},
        {"no_password", Code::noPassword},
        {"not_found", Code::notFound},
    }};
    for (const auto& entry : table) {
        if (entry.code != code)
            continue;
        // The one entry that carries a payload: the delay goes into the error, and may be empty.
        if (entry.error == Code::rateLimited)
            return AccountError::rateLimited(retryAfter);
        return AccountError(entry.error);
    }
    // An unlisted code is left to the caller, which falls back on the status.
    return std::nullopt;
}

/// The "error" text of a JSON error body; nothing for any other body.
std::optional<std::string> errorCode(std::string_view body) {
    // A body that is not JSON, such as a proxy's HTML page, counts as having no code.
    auto parsed = platform::json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return platform::json::tolerantString(*parsed, "error");
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

/// A finite decimal number filling the whole text ("120", "1.5", "+2", "-5", "1e2").
std::optional<double> number(std::string_view text) {
    // std::from_chars does not accept a leading plus, so one is removed here. A second one, as in
    // "++2", is refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "120s". The finite check is needed because
    // from_chars also reads "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads between `minimum` and `maximum` digits and moves `at` past them: "06" with 1 to 2 gives 6.
// It may have moved `at` even when it returns nothing, so a caller has to give up then. Callers
// ask for at most four digits, which keeps the int from overflowing.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t minimum, std::size_t maximum) {
    std::size_t count = 0;
    int value = 0;
    while (at < text.size() && count < maximum && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++count;
    }
    if (count < minimum)
        return std::nullopt;
    return value;
}

// Moves `at` only on a match. `at` must not lie beyond the end of the text, or substr throws; the
// readers here stop at the end at the latest.
bool literal(std::string_view text, std::size_t& at, std::string_view expected) {
    if (text.substr(at, expected.size()) != expected)
        return false;
    at += expected.size();
    return true;
}

/// The index of a three-letter English name in `names`, compared without regard to case.
std::optional<int> name(std::string_view text, std::size_t& at, const std::array<std::string_view, 12>& names,
                        std::size_t count) {
    // Makes sure three characters are left before the loop indexes them.
    if (at + 3 > text.size())
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        bool same = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + k])));
            const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(names[i][k])));
            same = same && a == b;
        }
        if (same) {
            at += 3;
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// `month` counts from 0, so 1 is February. The leap rule gives 29 days for 2000 and 2024, but 28
// for 1900.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : days[static_cast<std::size_t>(month)];
}

} // namespace

// Works on a copy, so the parts other than the path carry over. A server path "/base/" and the
// relative path "devices" give "/base/v1/kx/devices".
std::optional<platform::Url> AccountWire::url(const platform::Url& serverURL, std::string_view relativePath) {
    if (serverURL.scheme.empty() || !serverURL.hasHost())
        return std::nullopt;
    platform::Url url = serverURL;
    std::string path = serverURL.path;
    // The base path starts with a slash of its own, so keeping this one would double it.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    url.path = path + std::string(basePath) + std::string(relativePath);
    // Parsing the text form again is only a check; the URL returned is the one built above.
    auto rebuilt = platform::Url::parse(url.string());
    if (!rebuilt)
        return std::nullopt;
    return url;
}

std::string AccountWire::pathSegment(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            // The high four bits pick the first digit and the low four the second: "é" is the
            // bytes C3 A9 and becomes "%C3%A9".
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

// Example: a 404 with "rate_limited" is rateLimited, a 404 without a code is notFound, and a 500
// with an unlisted code is unknown with both the status and the code.
AccountError AccountWire::mapError(int status, std::string_view body, const platform::HttpHeaders& headers,
                                   std::chrono::system_clock::time_point now) {
    const auto code = errorCode(body);
    // Only the cases that carry a delay need the header; read it once either way.
    const auto delay = retryAfter(headers, now);
    if (status == 401) {
        if (!code)
            return AccountError(Code::invalidCredentials);
        // Tested before the table, because the fallback below would turn this text into
        // invalidCredentials.
        if (*code == "Account deleted")
            return AccountError::unknown(401, code);
        return byCode(*code, delay).value_or(AccountError(Code::invalidCredentials));
    }
    if (code)
        if (auto known = byCode(*code, delay))
            return *known;
    switch (status) {
    case 503:
        return AccountError(Code::unavailable);
    case 429:
        return AccountError::rateLimited(delay);
    case 404:
        return AccountError(Code::notFound);
    default:
        return AccountError::unknown(status, code);
    }
}

// Tries the value as a number first and as a date second: "120" gives 120 seconds, "1.5" gives one
// and a half.
std::optional<std::chrono::duration<double>>
AccountWire::retryAfter(const platform::HttpHeaders& headers, std::chrono::system_clock::time_point now) {
    const auto value = headers.find("retry-after");
    if (!value)
        return std::nullopt;
    if (auto seconds = number(trimmedSpacesAndTabs(*value))) {
        // A negative number gives no delay at all, whereas a date in the past gives a delay of
        // zero.
        if (*seconds < 0)
            return std::nullopt;
        return std::chrono::duration<double>(*seconds);
    }
    const auto date = httpDate(*value);
    if (!date)
        return std::nullopt;
    const std::chrono::duration<double> ahead = *date - now;
    return std::max(ahead, std::chrono::duration<double>::zero());
}

// Reads the parts strictly from left to right and gives up at the first mismatch. The weekday must
// be a valid name, but it is not compared with the date.
std::optional<std::chrono::system_clock::time_point> AccountWire::httpDate(std::string_view text) {
    // Padded to twelve entries to share the type of `months`. The count of 7 passed below keeps
    // the empty ones from being indexed.
    static constexpr std::array<std::string_view, 12> weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri",
                                                               "Sat", "",    "",    "",    "",    ""};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::size_t at = 0;
    if (!name(text, at, weekdays, 7) || !literal(text, at, ", "))
        return std::nullopt;
    const auto day = digits(text, at, 1, 2);
    if (!day || !literal(text, at, " "))
        return std::nullopt;
    const auto month = name(text, at, months, 12);
    if (!month || !literal(text, at, " "))
        return std::nullopt;
    const auto year = digits(text, at, 4, 4);
    if (!year || !literal(text, at, " "))
        return std::nullopt;
    const auto hour = digits(text, at, 2, 2);
    if (!hour || !literal(text, at, ":"))
        return std::nullopt;
    const auto minute = digits(text, at, 2, 2);
    if (!minute || !literal(text, at, ":"))
        return std::nullopt;
    const auto second = digits(text, at, 2, 2);
    if (!second || !literal(text, at, " "))
        return std::nullopt;
    // The zone has to be all the remaining text, so anything after it makes the date invalid.
    const auto zone = text.substr(at);
    if (zone != "GMT" && zone != "UTC")
        return std::nullopt;
    // Checked here because timegm would carry excess values over, turning 31 April into 1 May. A
    // leap second written as 60 is refused too.
    if (*day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so November 1994 is 94 and 10.
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month;
    fields.tm_mday = *day;
    fields.tm_hour = *hour;
    fields.tm_min = *minute;
    fields.tm_sec = *second;
    // timegm reads the fields as UTC; mktime would apply the machine's local zone.
    const std::time_t seconds = timegm(&fields);
    return std::chrono::system_clock::from_time_t(seconds);
}

} // namespace zentrova::kit
