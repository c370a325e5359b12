/*
 * Expands printf-style templates from a list of typed arguments, and compares templates by the
 * arguments they take. walk drives both tasks: it splits the template into literal text and the
 * directives parseAt recognises, and numbers the arguments. For output, convert picks a path by
 * the directive's kind and the argument's actual type. Numbers reach snprintf only through a
 * format string rebuilt from parsed parts, so the template itself is never handed to it.
 */
#include "domain/Localization/ZVFormat.hpp"

#include "platform/text/Text.hpp"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <locale.h>

namespace zentrova::domain {

namespace {

using Kind = ZVFormat::ArgumentKind;

/// Widths and precisions beyond this are not a conversion but text: a translation cannot make the
/// program allocate without bound.
constexpr int maxFieldSize = 4096;

// One parsed conversion, covering the characters from begin up to but not including end. A width
// or precision of -1 means none was given, which differs from an explicit 0.
struct Directive {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool percent = false;
    int position = 0; ///< explicit "n$", or 0
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
    Kind kind = Kind::text;
};

// Groups the conversion letters by the argument they expect. Other characters, "*" among them,
// give nothing, so "%*d" stays literal text.
std::optional<Kind> kindOf(char c) {
    switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
    case 'C':
        return Kind::integer;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return Kind::floating;
    case '@':
    case 's':
    case 'S':
        return Kind::text;
    default:
        return std::nullopt;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Reads a decimal number at `j`; nothing when it exceeds `maxFieldSize`.
std::optional<int> readNumber(std::string_view f, std::size_t& j) {
    int value = 0;
    while (j < f.size() && isDigit(f[j])) {
        value = value * 10 + (f[j] - '0');
        // Checked after each digit, so value is at most 4096 before the next multiplication and
        // cannot overflow. Without digits the result is 0, which makes "%.f" mean precision 0, as
        // in C.
        if (value > maxFieldSize)
            return std::nullopt;
        ++j;
    }
    return value;
}

/// The conversion starting at the "%" at `i`, or nothing when the text there is not one.
std::optional<Directive> parseAt(std::string_view f, std::size_t i) {
    Directive s;
    s.begin = i;
    std::size_t j = i + 1;
    if (j < f.size() && f[j] == '%') {
        s.percent = true;
        s.end = j + 1;
        return s;
    }
    // Positional argument "n$".
    std::size_t k = j;
    // Looks ahead without moving j, because the digits may be a width: "%5d" has no "$" and keeps
    // its 5 for later, while "%2$5d" takes argument 2 with width 5.
    while (k < f.size() && isDigit(f[k]))
        ++k;
    // A leading 0 is refused, so an explicit position is at least 1 and 0 can stand for "none".
    if (k > j && k < f.size() && f[k] == '$' && f[j] != '0') {
        auto position = readNumber(f, j);
        if (!position)
            return std::nullopt;
        s.position = *position;
        j = k + 1;
    }
    // A space is a flag, so "100% done" contains the conversion "% d". With no argument to fill
    // it, format copies those characters back unchanged.
    while (j < f.size() && std::string_view("-+ #0'").find(f[j]) != std::string_view::npos)
        s.flags += f[j++];
    if (j < f.size() && isDigit(f[j])) {
        auto width = readNumber(f, j);
        if (!width)
            return std::nullopt;
        s.width = *width;
    }
    if (j < f.size() && f[j] == '.') {
        ++j;
        auto precision = readNumber(f, j);
        if (!precision)
            return std::nullopt;
        s.precision = *precision;
    }
    // Longer modifiers come before their own prefixes; if "l" were tried first, "%lld" would leave
    // an "l" where the conversion letter is expected. The modifier is then dropped, since numeric
    // chooses its own.
    for (std::string_view length : {"hh", "ll", "h", "l", "q", "L", "z", "t", "j"}) {
        if (f.substr(j, length.size()) == length) {
            j += length.size();
            break;
        }
    }
    if (j >= f.size())
        return std::nullopt;
    auto kind = kindOf(f[j]);
    if (!kind)
        return std::nullopt;
    s.conversion = f[j];
    s.kind = *kind;
    s.end = j + 1;
    return s;
}

/// Walks the format: literal text to `text`, conversions to `conversion` with their argument number.
template <typename Text, typename Conversion>
void walk(std::string_view f, Text&& text, Conversion&& conversion) {
    // Counts only conversions without an explicit position, so "%2$@ %@" uses arguments 2 and 1.
    int sequential = 0;
    std::size_t literal = 0;
    for (std::size_t i = 0; i < f.size();) {
        if (f[i] != '%') {
            ++i;
            continue;
        }
        auto directive = parseAt(f, i);
        // Only the "%" is stepped over, and it stays part of the pending literal. In "%5%d" the
        // first "%" fails, and "%d" is still found after the text "%5".
        if (!directive) {
            ++i;
            continue;
        }
        text(f.substr(literal, i - literal));
        if (directive->percent)
            text("%");
        else
            conversion(*directive, directive->position > 0 ? directive->position : ++sequential);
        i = literal = directive->end;
    }
    text(f.substr(literal));
}

bool has(const Directive& s, char flag) {
    return s.flags.find(flag) != std::string::npos;
}

std::string plain(const ZVFormatArg& arg) {
    const auto& v = arg.value();
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buffer[64];
        // Gives the shortest digits that read back as the same double, such as "0.1" or "2", which
        // fit easily in the buffer.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return std::string(buffer, result.ptr);
    }
    return std::get<std::string>(v);
}

// Counts the bytes that do not continue a UTF-8 sequence, so "电脑" is 2, not 6.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Fills with spaces up to the width in code points, on the right when the "-" flag is set. Longer
// text is never cut.
std::string pad(std::string s, const Directive& directive) {
    if (directive.width < 0)
        return s;
    std::size_t length = codePoints(s);
    if (length >= static_cast<std::size_t>(directive.width))
        return s;
    std::string fill(static_cast<std::size_t>(directive.width) - length, ' ');
    return has(directive, '-') ? s + fill : fill + s;
}

/// Puts "," between groups of three digits of the first run of digits.
std::string grouped(const std::string& number) {
    std::size_t start = number.find_first_of("0123456789");
    if (start == std::string::npos)
        return number;
    std::size_t end = number.find_first_not_of("0123456789", start);
    if (end == std::string::npos)
        end = number.size();
    std::string digits = number.substr(start, end - start);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "-1234567.50" becomes
        // "-1,234,567.50", with sign and fraction untouched.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return number.substr(0, start) + out + number.substr(end);
}

/// snprintf in the C locale, whatever locale the process has set: both user-interface languages
/// write numbers the C way.
template <typename T>
std::string cFormat(const std::string& format, T value) {
    // Created once and kept for the life of the process.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread only, so other threads keep their locale; the previous
    // one must be put back before returning.
    locale_t previous = cLocale != nullptr ? ::uselocale(cLocale) : nullptr;
    // The first call only measures. The second needs one more byte for the terminating null, which
    // is then trimmed off.
    int size = std::snprintf(nullptr, 0, format.c_str(), value);
    std::string out;
    if (size > 0) {
        out.resize(static_cast<std::size_t>(size) + 1);
        std::snprintf(out.data(), out.size(), format.c_str(), value);
        out.resize(static_cast<std::size_t>(size));
    }
    if (previous != nullptr)
        ::uselocale(previous);
    return out;
}

// Rebuilds a C format from the directive and prints i or d with it, as integer says. The "'" flag
// is left out of that format because the grouping is done here, and for conversions such as "x" it
// has no effect.
std::string numeric(const Directive& directive, bool integer, std::int64_t i, double d) {
    const bool group = has(directive, '\'') &&
                       std::string_view("diufF").find(directive.conversion) != std::string_view::npos;
    std::string format = "%";
    for (char flag : directive.flags)
        if (flag != '\'')
            format += flag;
    // Commas lengthen the text, so with grouping the width is applied last: "%'10d" of 1234567
    // gives "1,234,567", nine characters, and then one leading space.
    if (directive.width >= 0 && !group)
        format += std::to_string(directive.width);
    if (directive.precision >= 0)
        format += "." + std::to_string(directive.precision);
    std::string text;
    if (integer) {
        // Matches the long long arguments below, so a plain "%d" prints all 64 bits. Unsigned
        // conversions reinterpret negative values: "%x" of -1 prints sixteen "f".
        format += "ll";
        format += directive.conversion;
        bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
        text = isSigned ? cFormat(format, static_cast<long long>(i))
                        : cFormat(format, static_cast<unsigned long long>(static_cast<std::uint64_t>(i)));
    } else {
        format += directive.conversion;
        text = cFormat(format, d);
    }
    return group ? pad(grouped(text), directive) : text;
}

std::string character(std::int64_t value, const Directive& directive) {
    // Surrogates and values outside Unicode become the replacement character U+FFFD.
    char32_t c = (value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                     ? static_cast<char32_t>(value)
                     : 0xFFFD;
    return pad(platform::text::utf8(c), directive);
}

std::string text(std::string s, const Directive& directive) {
    if (directive.precision >= 0 && codePoints(s) > static_cast<std::size_t>(directive.precision)) {
        std::size_t kept = 0;
        std::size_t i = 0;
        for (; i < s.size(); ++i) {
            // Stops at the first byte of the first code point past the precision, so no character
            // is split: "%.1@" of "电脑" keeps the three bytes of "电".
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 &&
                kept++ == static_cast<std::size_t>(directive.precision))
                break;
        }
        s.resize(i);
    }
    return pad(std::move(s), directive);
}

// Formats even when the argument does not fit the conversion. An integer given to a floating
// conversion is converted to double; other mismatches print the plain value with padding only, so
// "%d" of 2.5 gives "2.5".
std::string convert(const Directive& directive, const ZVFormatArg& arg) {
    const auto& v = arg.value();
    const auto* i = std::get_if<std::int64_t>(&v);
    const auto* d = std::get_if<double>(&v);
    switch (directive.kind) {
    case Kind::integer:
        if (i == nullptr)
            return pad(plain(arg), directive);
        if (directive.conversion == 'c' || directive.conversion == 'C')
            return character(*i, directive);
        return numeric(directive, true, *i, 0);
    case Kind::floating:
        if (d != nullptr)
            return numeric(directive, false, 0, *d);
        if (i != nullptr)
            return numeric(directive, false, 0, static_cast<double>(*i));
        return pad(plain(arg), directive);
    case Kind::text:
        // Precision cuts numbers here as well: "%.2@" of 1234 gives "12".
        return text(plain(arg), directive);
    }
    return plain(arg);
}

} // namespace

// Maps each argument number to the kind expected of it, ignoring literal text and "%%". Using a
// number twice is fine when the kinds agree; "%1$@ %1$d" gives nothing.
std::optional<ZVFormat::Signature> ZVFormat::signature(std::string_view format) {
    Signature signature;
    bool consistent = true;
    walk(
        format, [](std::string_view) {},
        [&](const Directive& directive, int number) {
            auto [it, inserted] = signature.emplace(number, directive.kind);
            if (!inserted && it->second != directive.kind)
                consistent = false;
        });
    if (!consistent)
        return std::nullopt;
    return signature;
}

bool ZVFormat::sameArguments(std::string_view a, std::string_view b) {
    auto sa = signature(a);
    auto sb = signature(b);
    // Order and styling do not matter: "%@ %d" matches "%2$d %1$@". A template without a signature
    // matches nothing, not even itself.
    return sa && sb && *sa == *sb;
}

std::string ZVFormat::format(std::string_view format, const std::vector<ZVFormatArg>& arguments,
                             std::string_view localeIdentifier) {
    // Both user-interface locales ("zh_CN", "en_US") share the C conventions for numbers.
    (void)localeIdentifier;
    std::string out;
    walk(
        format, [&](std::string_view literal) { out += literal; },
        [&](const Directive& directive, int number) {
            // Numbers start at 1. A conversion without an argument is copied to the output as
            // written.
            if (number < 1 || static_cast<std::size_t>(number) > arguments.size()) {
                out += format.substr(directive.begin, directive.end - directive.begin);
                return;
            }
            out += convert(directive, arguments[static_cast<std::size_t>(number) - 1]);
        });
    return out;
}

} // namespace zentrova::domain
