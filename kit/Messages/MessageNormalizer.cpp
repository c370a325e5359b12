#include "kit/Messages/MessageNormalizer.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

constexpr char escape = '\x1B';
constexpr char bell = '\x07';

bool isDropped(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

/// The length of the UTF-8 sequence that `lead` starts; 1 for an ASCII or a stray byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

} // namespace

std::string MessageNormalizer::stripControlCharacters(std::string_view text) {
    // Control characters are ASCII and never occur inside a multi-byte UTF-8 sequence, so the text can be
    // scanned byte by byte.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return isDropped(static_cast<unsigned char>(c)); }))
        return std::string(text);

    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != static_cast<unsigned char>(escape)) {
            if (!isDropped(c))
                out.push_back(text[i]);
            ++i;
            continue;
        }
        if (i + 1 == n)
            break;
        const char kind = text[i + 1];
        if (kind == '[') {
            std::size_t j = i + 2;
            while (j < n && !(text[j] >= 0x40 && text[j] <= 0x7E))
                ++j;
            i = j + 1; // past the final byte, or past the end
        } else if (kind == ']') {
            std::size_t j = i + 2;
            while (j < n && text[j] != bell && !(text[j] == escape && j + 1 < n && text[j + 1] == '\\'))
                ++j;
            i = j >= n ? n : j + (text[j] == bell ? 1 : 2);
        } else {
            // ESC and the one character after it, however many bytes that character takes.
            const std::size_t length = sequenceLength(static_cast<unsigned char>(kind));
            i = std::min(n, i + 1 + length);
        }
    }
    return out;
}

} // namespace zentrova::kit
