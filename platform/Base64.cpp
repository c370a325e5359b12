#include "platform/Base64.hpp"

#include <array>
#include <cstdint>

namespace zentrova::platform {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto decodeTable = makeDecodeTable();

// The two characters of every 12-bit value, so that one lookup writes two characters.
constexpr std::array<std::array<char, 2>, 4096> makePairTable() {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t v = 0; v < table.size(); ++v)
        table[v] = {alphabet[v >> 6], alphabet[v & 63]};
    return table;
}
constexpr auto pairTable = makePairTable();

// Each character's value already at its place in a group's 24 bits, and every bit above them set
// for a character outside the alphabet, so that a group is four lookups and one test.
constexpr std::uint32_t invalidBits = 0xFF000000u;
constexpr std::array<std::array<std::uint32_t, 256>, 4> makePlacedTable() {
    std::array<std::array<std::uint32_t, 256>, 4> table{};
    for (std::size_t c = 0; c < 256; ++c)
        for (std::size_t k = 0; k < 4; ++k)
            table[k][c] =
                decodeTable[c] < 0 ? invalidBits : static_cast<std::uint32_t>(decodeTable[c]) << (18 - 6 * k);
    return table;
}
constexpr auto placedTable = makePlacedTable();

// The Unicode White_Space property: a fixed set of 25 code points.
bool isWhiteSpace(char32_t c) {
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The next scalar of well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF); nothing for
// any other bytes.
std::optional<char32_t> nextScalar(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + extra >= text.size())
        return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = value << 6 | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    i += extra + 1;
    return value;
}

// Whole groups of the standard alphabet and "=", decoded strictly: "=" only as trailing padding of
// the last group, at most two of them, and with `zeroPadBits` nothing set under the padding. Nothing
// for any other text.
std::optional<Bytes> decodeGroups(std::string_view groups, bool zeroPadBits) {
    Bytes out(groups.size() / 4 * 3);
    std::uint8_t* o = out.data();
    const auto placed = [&](std::size_t k, std::size_t at) {
        return placedTable[k][static_cast<unsigned char>(groups[at])];
    };
    std::size_t g = 0;
    for (; g + 4 < groups.size(); g += 4, o += 3) {
        const std::uint32_t n = placed(0, g) | placed(1, g + 1) | placed(2, g + 2) | placed(3, g + 3);
        if ((n & invalidBits) != 0)
            return std::nullopt; // "=" before the last group, or a character outside the alphabet
        o[0] = static_cast<std::uint8_t>(n >> 16);
        o[1] = static_cast<std::uint8_t>(n >> 8);
        o[2] = static_cast<std::uint8_t>(n);
    }
    if (g == groups.size())
        return out;
    std::size_t padding = 0;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const char c = groups[g + k];
        if (c == '=') {
            ++padding;
            n <<= 6;
            continue;
        }
        if (padding > 0 || decodeTable[static_cast<unsigned char>(c)] < 0)
            return std::nullopt;
        n = n << 6 | static_cast<std::uint32_t>(decodeTable[static_cast<unsigned char>(c)]);
    }
    if (padding > 2)
        return std::nullopt;
    if (zeroPadBits && (n & ((std::uint32_t{1} << (8 * padding)) - 1)) != 0)
        return std::nullopt;
    o[0] = static_cast<std::uint8_t>(n >> 16);
    if (padding < 2)
        o[1] = static_cast<std::uint8_t>(n >> 8);
    if (padding < 1)
        o[2] = static_cast<std::uint8_t>(n);
    out.resize(out.size() - padding);
    return out;
}

} // namespace

void Base64::append(ByteView bytes, std::string& out) {
    const std::size_t start = out.size();
    out.reserve(start + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    out.resize(start + bytes.size() / 3 * 4);
    for (char* o = out.data() + start; i + 3 <= bytes.size(); i += 3, o += 4) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        const auto& high = pairTable[n >> 12];
        const auto& low = pairTable[n & 0xFFF];
        o[0] = high[0];
        o[1] = high[1];
        o[2] = low[0];
        o[3] = low[1];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
        out += '=';
    }
}

std::string Base64::encode(ByteView bytes) {
    std::string out;
    append(bytes, out);
    return out;
}

bool Base64::isStrict(std::string_view text) {
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (!alphabet || padding > 0)
            return false;
    }
    return padding <= 2;
}

std::optional<Bytes> Base64::decodeStrict(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    return decodeGroups(text, true);
}

std::optional<Bytes> Base64::decodeLenient(std::string_view text, bool urlAlphabet) {
    // Text that is already whole groups of the standard alphabet (what this system writes) is
    // decoded where it stands; anything else is cleaned first.
    if (!urlAlphabet && text.size() % 4 == 0) {
        if (auto bytes = decodeGroups(text, false))
            return bytes;
    }

    // Keep only the characters that matter: white space goes, the URL-safe letters map to the
    // standard ones, and anything outside the 65 characters of the standard alphabet is an error.
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = nextScalar(text, i);
        if (!scalar)
            return std::nullopt;
        char32_t c = *scalar;
        if (isWhiteSpace(c))
            continue;
        if (urlAlphabet) {
            if (c == U'-')
                c = U'+';
            else if (c == U'_')
                c = U'/';
        }
        if (c >= 0x80 || (c != U'=' && decodeTable[c] < 0))
            return std::nullopt;
        clean += static_cast<char>(c);
    }
    clean.append((4 - clean.size() % 4) % 4, '=');
    return decodeGroups(clean, false);
}

} // namespace zentrova::platform
