#include "app/Screen/ScreenText.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::app::screentext {

namespace text = platform::text;

std::vector<std::string> splitLines(std::string_view input) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(input.substr(start));
            return lines;
        }
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
}

std::string withoutCR(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input)
        if (c != '\r')
            out.push_back(c);
    return out;
}

std::string replaced(std::string_view input, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = input.find(from, start);
        if (at == std::string_view::npos || from.empty()) {
            out.append(input.substr(start));
            return out;
        }
        out.append(input.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
}

std::string trimSpaces(std::string_view input) {
    return text::trim(input, text::isSpaceOrTab);
}

std::string trimWhite(std::string_view input) {
    return text::trim(input, text::isSpaceOrNewline);
}

namespace {
bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

std::string trimAsciiBlanks(std::string_view input) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && isAsciiBlank(input[begin]))
        ++begin;
    while (end > begin && isAsciiBlank(input[end - 1]))
        --end;
    return std::string(input.substr(begin, end - begin));
}

std::string trimTrailingAsciiBlanks(std::string_view input) {
    std::size_t end = input.size();
    while (end > 0 && isAsciiBlank(input[end - 1]))
        --end;
    return std::string(input.substr(0, end));
}

std::string_view dropLeadingSpaces(std::string_view input) {
    std::size_t begin = 0;
    while (begin < input.size() && input[begin] == ' ')
        ++begin;
    return input.substr(begin);
}

std::string trimScalars(std::string_view input, std::u32string_view scalars) {
    auto member = [&](char32_t c) { return scalars.find(c) != std::u32string_view::npos; };
    while (!input.empty()) {
        Scalar first = firstScalar(input);
        if (!member(first.value))
            break;
        input.remove_prefix(first.length);
    }
    while (!input.empty()) {
        Scalar last = lastScalar(input);
        if (!member(last.value))
            break;
        input.remove_suffix(last.length);
    }
    return std::string(input);
}

bool isBlankLine(std::string_view line) {
    return trimSpaces(line).empty();
}

Scalar firstScalar(std::string_view input) {
    if (input.empty())
        return {};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > input.size())
        return {0xFFFD, 1};
    char32_t value = length == 1   ? lead
                     : length == 2 ? (lead & 0x1F)
                     : length == 3 ? (lead & 0x0F)
                                   : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {0xFFFD, 1};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, length};
}

Scalar lastScalar(std::string_view input) {
    if (input.empty())
        return {};
    std::size_t start = input.size() - 1;
    std::size_t steps = 0;
    while (start > 0 && steps < 3 && (static_cast<unsigned char>(input[start]) & 0xC0) == 0x80) {
        --start;
        ++steps;
    }
    Scalar scalar = firstScalar(input.substr(start));
    if (start + scalar.length != input.size())
        return {0xFFFD, 1};
    return scalar;
}

std::string lower(std::string_view input) {
    return text::lowercased(input);
}

std::size_t characterCount(std::string_view input) {
    return text::characterCount(input);
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(pieces[i]);
    }
    return out;
}

std::size_t leadingSpaces(std::string_view input) {
    std::size_t count = 0;
    while (count < input.size() && input[count] == ' ')
        ++count;
    return count;
}

bool isDialogRule(std::string_view input) {
    if (characterCount(input) < 10)
        return false;
    while (!input.empty()) {
        const Scalar s = firstScalar(input);
        if (s.value != U'\u2500' && s.value != U'\u254C' && s.value != U'\u2594' && s.value != U'-')
            return false;
        input.remove_prefix(s.length);
    }
    return true;
}

} // namespace zentrova::app::screentext
