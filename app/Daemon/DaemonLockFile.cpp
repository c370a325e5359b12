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
#include <regex>

namespace zentrova::app {

namespace {

using WallTime = platform::Clock::WallTime;

/// A JSON number as a 32-bit pid, by its integer value; nothing when it is not a number or is outside
/// the 32-bit range.
std::optional<std::int64_t> integerValue(const platform::Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return std::nullopt;
}

bool fitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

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

} // namespace

std::optional<DaemonLockFile::Parsed> DaemonLockFile::parse(std::string_view text) {
    std::string whole =
        platform::text::trim(platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(text)),
                             platform::text::isSpaceOrNewline);
    std::string_view trimmed = whole;
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed.front() != '{') {
        std::string_view digits = trimmed;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        if (negative)
            value = -value;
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
    if (!pid || *pid < 1 || *pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    Parsed parsed;
    parsed.pid = static_cast<std::int32_t>(*pid);
    parsed.procStart = millisecondsDate(*json, "procStart");
    parsed.startedAt = millisecondsDate(*json, "startedAt");
    parsed.version = platform::json::tolerantString(*json, "version");
    return parsed;
}

std::optional<DaemonLockFile::ProcessInfo> DaemonLockFile::parsePS(std::string_view output) {
    std::string text = platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(output));
    std::string first;
    for (const auto& piece : platform::text::split(text, platform::text::isLineBreak)) {
        first = platform::text::trim(piece, platform::text::isSpaceOrTab);
        if (!first.empty())
            break;
    }
    if (first.empty())
        return std::nullopt;
    static const std::regex line(R"(^(\w{3}\s+\w{3}\s+\d{1,2}\s+\d{2}:\d{2}:\d{2}\s+\d{4})\s*(.*)$)");
    std::smatch match;
    if (!std::regex_match(first, match, line))
        return std::nullopt;
    // The columns are read by hand rather than with the C library's locale-dependent names.
    static const std::regex stamp(R"(^(\w{3}) (\w{3}) (\d{1,2}) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)");
    static const std::regex blanks(R"(\s+)");
    std::string folded = std::regex_replace(match[1].str(), blanks, " ");
    std::smatch parts;
    if (!std::regex_match(folded, parts, stamp))
        return std::nullopt;
    static constexpr std::array<std::string_view, 7> weekdays{"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (std::find(weekdays.begin(), weekdays.end(), parts[1].str()) == weekdays.end())
        return std::nullopt;
    auto month = std::find(months.begin(), months.end(), parts[2].str());
    if (month == months.end())
        return std::nullopt;
    std::tm tm{};
    tm.tm_mon = static_cast<int>(month - months.begin());
    tm.tm_mday = std::stoi(parts[3].str());
    tm.tm_hour = std::stoi(parts[4].str());
    tm.tm_min = std::stoi(parts[5].str());
    tm.tm_sec = std::stoi(parts[6].str());
    tm.tm_year = std::stoi(parts[7].str()) - 1900;
    tm.tm_isdst = -1;
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return ProcessInfo{std::chrono::system_clock::from_time_t(seconds), match[2].str()};
}

std::string DaemonLockFile::readTail(const std::filesystem::path& file, std::uint64_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    if (!in)
        return {};
    std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start), std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(bytes));
}

std::optional<DaemonLockFile::HeldMarker> DaemonLockFile::marker(std::string_view text) {
    auto lines = platform::text::split(platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(text)),
                                       platform::text::isLineBreak);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        auto at = line->find(markerPrefix);
        if (at == std::string::npos)
            continue;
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
        held.why = platform::json::tolerantString(*json, "why").value_or("running");
        return held;
    }
    return std::nullopt;
}

bool DaemonLockFile::looksLikeOurDaemon(std::string_view command) {
    static const std::regex word(R"(\bdaemon\b)");
    std::string text(command);
    if (!std::regex_search(text, word))
        return false;
    std::string lower = platform::text::lowercased(text);
    for (std::string_view needle : {std::string_view("pelto"), domain::LegacyNames::devToolWord,
                                    domain::LegacyNames::previousProductWord, std::string_view("zentrova"),
                                    std::string_view("dist/index")})
        if (lower.find(needle) != std::string::npos)
            return true;
    return false;
}

} // namespace zentrova::app
