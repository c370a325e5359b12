/*
 * Turns raw text about the daemon lock into small values: the lock's content, a process listing
 * line, the end of a log and the holder named in it. The parsers decode their input lossily before
 * looking at it, so broken bytes cannot stop them, and input that does not fit yields no value. No
 * state is shared. What readTail returns can go to marker, and the command found by parsePS to
 * looksLikeOurDaemon.
 */
#include "app/Daemon/DaemonLockFile.hpp"

#include "domain/Migration/LegacyNames.hpp"
#include "platform/Json.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>

namespace zentrova::app {

namespace {

using WallTime = platform::Clock::WallTime;

/// A JSON number as a 32-bit pid, by its integer value; nothing when it is not a number or is outside
/// the 32-bit range.
std::optional<std::int64_t> integerValue(const platform::Json& value) {
    // The result is still 64 bits wide, so callers check the pid range before they narrow it.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            // A larger unsigned value would turn negative in the cast below.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // Converting a double outside the target's range is undefined; 9.2e18 lies just below
        // 2^63, about 9.223e18. Truncation then turns 4242.9 into 4242.
        if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return std::nullopt;
}

// Tested before marker narrows a pid, since the cast alone would silently change a larger number.
bool fitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Reads a time given in milliseconds since the epoch: 1700000000000 is 1700000000 seconds. An
// absent or non-numeric field gives no time, so it does not spoil the rest of the lock.
std::optional<WallTime> millisecondsDate(const platform::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    double ms = it->get<double>();
    if (!std::isfinite(ms) || std::abs(ms) > 9.0e15)
        return std::nullopt;
    return WallTime(
        std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double, std::milli>(ms)));
}

// ASCII only and independent of the locale; bytes of multi-byte characters count as separators.
bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// `word` standing alone: neither neighbour is a letter, digit or underscore.
bool containsWord(std::string_view text, std::string_view word) {
    // The search resumes one byte after a rejected hit: in "daemons daemon" the hit at 0 fails on
    // the following "s", and the one at 8 succeeds.
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && isWordCharacter(text[at - 1]);
        const bool after = at + word.size() < text.size() && isWordCharacter(text[at + word.size()]);
        if (!before && !after)
            return true;
    }
    return false;
}

/// Reads a line of the process listing from left to right.
struct Cursor {
    std::string_view text;
    // Never exceeds text.size(), so the subtraction in word cannot wrap and substr cannot throw. A
    // failed read may already have moved it, so the caller must give up then.
    std::size_t at = 0;

    /// Three letters, digits or underscores.
    bool word(std::string_view& out) {
        // A fourth letter is not noticed here; parsePS rejects "Monday" because blanks must follow
        // the word.
        if (text.size() - at < 3 ||
            !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                         text.begin() + static_cast<std::ptrdiff_t>(at + 3), isWordCharacter))
            return false;
        out = text.substr(at, 3);
        at += 3;
        return true;
    }
    /// At least one blank.
    bool blanks() {
        const std::size_t start = at;
        optionalBlanks();
        return at > start;
    }
    void optionalBlanks() {
        while (at < text.size() && isBlank(text[at]))
            ++at;
    }
    /// `fewest` to `most` decimal digits.
    bool number(int fewest, int most, int& out) {
        int count = 0;
        out = 0;
        // Stops at `most` digits, which also keeps `out` from overflowing: the callers ask for
        // four at most.
        while (count < most && at < text.size() && text[at] >= '0' && text[at] <= '9') {
            out = out * 10 + (text[at] - '0');
            ++at;
            ++count;
        }
        return count >= fewest;
    }
    bool literal(std::string_view expected) {
        // substr shortens itself at the end of the text, so too short a remainder simply compares
        // unequal.
        if (text.substr(at, expected.size()) != expected)
            return false;
        at += expected.size();
        return true;
    }
    std::string_view rest() const { return text.substr(at); }
};

} // namespace

std::optional<DaemonLockFile::Parsed> DaemonLockFile::parse(std::string_view text) {
    std::string whole =
        platform::text::trim(platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(text)),
                             platform::text::isSpaceOrNewline);
    // A view into `whole`, which must stay alive and unchanged while it is used.
    std::string_view trimmed = whole;
    if (trimmed.empty())
        return std::nullopt;
    // The first character chooses the form. "4242" with a line break after it becomes pid 4242
    // without times or version, so legacy() is true.
    if (trimmed.front() != '{') {
        std::string_view digits = trimmed;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        // from_chars takes no plus sign and stops quietly at the first non-digit, so the sign is
        // removed and the digits are checked by hand.
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        if (negative)
            value = -value;
        // Zero and negative numbers address process groups in POSIX kill, so they must not pass as
        // a holder's pid; "-5" ends here.
        if (value < 1 || value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return Parsed{static_cast<std::int32_t>(value), std::nullopt, std::nullopt, std::nullopt};
    }
    auto json = platform::json::tryParse(trimmed);
    if (!json || !json->is_object())
        return std::nullopt;
    auto pidIt = json->find("pid");
    if (pidIt == json->end())
        return std::nullopt;
    auto pid = integerValue(*pidIt);
    // The same range as for the legacy form. A pid written as a JSON string is refused too,
    // because integerValue accepts numbers only.
    if (!pid || *pid < 1 || *pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    Parsed parsed;
    parsed.pid = static_cast<std::int32_t>(*pid);
    // The remaining fields are optional. Without a usable procStart even a JSON lock counts as
    // legacy, and the recovery then judges the holder by its command line.
    parsed.procStart = millisecondsDate(*json, "procStart");
    parsed.startedAt = millisecondsDate(*json, "startedAt");
    parsed.version = platform::json::tolerantString(*json, "version");
    return parsed;
}

std::optional<DaemonLockFile::ProcessInfo> DaemonLockFile::parsePS(std::string_view output) {
    std::string text = platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(output));
    std::string first;
    // A blank line leaves `first` empty again, so the loop goes on to the next one.
    for (const auto& piece : platform::text::split(text, platform::text::isLineBreak)) {
        first = platform::text::trim(piece, platform::text::isSpaceOrTab);
        if (!first.empty())
            break;
    }
    if (first.empty())
        return std::nullopt;
    // "Www Mmm dD HH:MM:SS YYYY" with any blanks between the fields, then the command line. Read by
    // hand: the names are the C locale's, and a command line of any length costs no recursion.
    Cursor line{first};
    std::string_view weekday, month;
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    // "Tue Mar  5 09:07:03 2024 node x" yields day 5, hour 9, minute 7, second 3 and year 2024;
    // blanks absorbs the double space before a one-digit day.
    if (!line.word(weekday) || !line.blanks() || !line.word(month) || !line.blanks() ||
        !line.number(1, 2, day) || !line.blanks() || !line.number(2, 2, hour) || !line.literal(":") ||
        !line.number(2, 2, minute) || !line.literal(":") || !line.number(2, 2, second) || !line.blanks() ||
        !line.number(4, 4, year))
        return std::nullopt;
    line.optionalBlanks();
    static constexpr std::array<std::string_view, 7> weekdays{"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The weekday only has to be a known name; it is not used for the date.
    if (std::find(weekdays.begin(), weekdays.end(), weekday) == weekdays.end())
        return std::nullopt;
    auto monthName = std::find(months.begin(), months.end(), month);
    if (monthName == months.end())
        return std::nullopt;
    std::tm tm{};
    // std::tm counts months from 0 and years from 1900: "Mar" gives 2, and 2024 gives 124.
    tm.tm_mon = static_cast<int>(monthName - months.begin());
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_year = year - 1900;
    // The listing shows local time without a zone, so mktime has to work out itself whether
    // daylight saving time applies.
    tm.tm_isdst = -1;
    // mktime would carry such values over instead of failing, turning hour 25 into 1 o'clock the
    // next day. Second 60 is allowed for a leap second.
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return ProcessInfo{std::chrono::system_clock::from_time_t(seconds), std::string(line.rest())};
}

std::string DaemonLockFile::readTail(const std::filesystem::path& file, std::uint64_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    // tellg reports failure as -1, which would become a huge size when cast to unsigned.
    auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    if (!in)
        return {};
    // With 1000 bytes and a limit of 300, reading starts at 700. The cut may split a UTF-8
    // character, whose leftover bytes the decoding replaces.
    std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start), std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file can shrink after its size was taken; only the bytes really read are kept, not the
    // zero filling.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(bytes));
}

std::optional<DaemonLockFile::HeldMarker> DaemonLockFile::marker(std::string_view text) {
    auto lines = platform::text::split(platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(text)),
                                       platform::text::isLineBreak);
    // The log is appended to, so searching from the end finds the newest marker first. A line that
    // is cut off or malformed is skipped and an older one is tried.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        auto at = line->find(markerPrefix);
        if (at == std::string::npos)
            continue;
        // The marker may follow other text on its line, such as a time stamp, but all that comes
        // after the prefix must be the JSON object.
        auto json = platform::json::tryParse(std::string_view(*line).substr(at + markerPrefix.size()));
        if (!json || !json->is_object())
            continue;
        auto pidIt = json->find("pid");
        if (pidIt == json->end())
            continue;
        auto pid = integerValue(*pidIt);
        if (!pid || !fitsInt32(*pid))
            continue;
        HeldMarker held;
        held.pid = static_cast<std::int32_t>(*pid);
        held.version = platform::json::tolerantString(*json, "version");
        // The word decide also uses for a holder that answers.
        held.why = platform::json::tolerantString(*json, "why").value_or("running");
        return held;
    }
    return std::nullopt;
}

// Needs both signs, as "daemon" alone is common. "/opt/zentrova/cli daemon start" passes, while
// "zentrova daemons" fails on the whole word.
bool DaemonLockFile::looksLikeOurDaemon(std::string_view command) {
    if (!containsWord(command, "daemon"))
        return false;
    std::string lower = platform::text::lowercased(std::string(command));
    // Compared with a lower-case copy and found inside longer words too, so a name listed here
    // must be in lower case to match.
    for (std::string_view needle : {std::string_view("pelto"), domain::LegacyNames::devToolWord,
                                    domain::LegacyNames::previousProductWord, std::string_view("zentrova"),
                                    std::string_view("dist/index")})
        if (lower.find(needle) != std::string::npos)
            return true;
    return false;
}

} // namespace zentrova::app
