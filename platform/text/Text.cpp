#include "platform/text/Text.hpp"

#include "platform/text/IcuText.hpp"
#include "platform/text/TrimView.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace zentrova::platform::text {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Calls `visit(c, begin, end)` with every code point of `text` and its byte range; an invalid
// sequence (its maximal invalid part) is one U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            c = 0xFFFD;
        visit(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

// Creating a break iterator loads rule data, and an iterator keeps its position, so each thread keeps
// one of its own. Nothing when the rule data is missing.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

// Calls `visit(begin, end)` for each character boundary the break rules find in `text[from, to)`,
// offset into `text`, until it returns false; false when it did. `from` must be a boundary.
template <typename Visit>
bool visitRuleBreaks(icu::BreakIterator& it, std::string_view text, std::size_t from, std::size_t to,
                     Visit& visit) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data() + from, static_cast<int64_t>(to - from), &status);
    if (U_SUCCESS(status))
        it.setText(utext, status);
    bool more = true;
    if (U_FAILURE(status)) {
        // The iterator could not take the text: every code point stands for itself.
        forEachCodePoint(text.substr(from, to - from), [&](char32_t, std::size_t begin, std::size_t end) {
            more = more && visit(from + begin, from + end);
        });
    } else {
        // Boundaries of a UTF-8 text are byte offsets into it.
        std::int32_t start = it.first();
        for (std::int32_t end = it.next(); more && end != icu::BreakIterator::DONE;
             start = end, end = it.next())
            more = visit(from + static_cast<std::size_t>(start), from + static_cast<std::size_t>(end));
    }
    // The thread's iterator must not keep a pointer to this call's text.
    static const icu::UnicodeString nothing;
    it.setText(nothing);
    utext_close(utext);
    return more;
}

// Calls `visit(begin, end)` with the byte range of every user-perceived character of `text` until it
// returns false. Without break rules every code point stands for itself.
//
// Two ASCII characters always have a boundary between them, except CR before LF, and no rule looks
// back across such a boundary (the rules that join look only at marks, joiners, pictographs,
// regional indicators, Hangul and Indic letters, none of them ASCII). So ASCII text is split here a
// byte at a time (CR LF as one), and only the stretches between two such boundaries that hold other
// characters go through the break rules, each from its own start: the same characters as the rules
// over the whole text, without their cost for the ASCII most text is made of.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit&& visit) {
    if (text.empty())
        return;
    icu::BreakIterator* it = characterIterator();
    if (it == nullptr) {
        bool more = true;
        forEachCodePoint(
            text, [&](char32_t, std::size_t begin, std::size_t end) { more = more && visit(begin, end); });
        return;
    }
    const std::size_t n = text.size();
    const auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
    // A boundary the rules always put before byte `k` (0 < k < n).
    const auto asciiBoundary = [&](std::size_t k) {
        return ascii(k - 1) && ascii(k) && !(text[k - 1] == '\r' && text[k] == '\n');
    };
    std::size_t i = 0;
    while (i < n) {
        if (ascii(i) && (i + 1 == n || asciiBoundary(i + 1))) {
            if (!visit(i, i + 1))
                return;
            ++i;
            continue;
        }
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
            // Nothing joins a line feed to what follows it.
            if (!visit(i, i + 2))
                return;
            i += 2;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && !asciiBoundary(end))
            ++end;
        if (!visitRuleBreaks(*it, text, i, end, visit))
            return;
        i = end;
    }
}

} // namespace

bool isSpaceSeparator(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isSeparator(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isAlphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isEmojiPresentation(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpaceOrTab(char32_t c) {
    return c == 0x09 || isSpaceSeparator(c);
}

bool isSpaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(c);
}

bool isLabelSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200B || c == 0x2028 || c == 0x2029 ||
           isSpaceSeparator(c);
}

namespace {

/// How many leading bytes of `bytes` are valid UTF-8. Runs of ASCII, most stored and wire text,
/// pass eight bytes at a time.
std::size_t validPrefix(std::string_view bytes) {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        if (length - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, s + i, sizeof word);
            if ((word & highBits) == 0) {
                i += 8;
                continue;
            }
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return static_cast<std::size_t>(start);
    }
    return bytes.size();
}

} // namespace

bool isValidUTF8(std::string_view bytes) {
    return validPrefix(bytes) == bytes.size();
}

std::string lossyUTF8(std::string_view bytes) {
    std::size_t valid = validPrefix(bytes);
    if (valid == bytes.size())
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    auto i = static_cast<std::int32_t>(valid);
    out.append(bytes.data(), valid);
    while (i < length) {
        // `s[i]` starts an invalid sequence; the valid run after it is copied whole.
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out += replacementCharacter;
        const std::size_t run = validPrefix(bytes.substr(static_cast<std::size_t>(i)));
        out.append(bytes.data() + i, run);
        i += static_cast<std::int32_t>(run);
    }
    return out;
}

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
    return out;
}

std::string utf8(char32_t c) {
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (error || (c >= 0xD800 && c <= 0xDFFF))
        return std::string(replacementCharacter);
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string utf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints)
        out += utf8(c);
    return out;
}

char32_t firstCodePoint(std::string_view text) {
    if (text.empty())
        return 0xFFFF;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::vector<std::string> split(std::string_view text, CodePointClass separator) {
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    bool inPiece = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t) {
        if (separator(c)) {
            if (inPiece)
                pieces.emplace_back(text.substr(pieceStart, begin - pieceStart));
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            pieceStart = begin;
        }
    });
    if (inPiece)
        pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

std::string collapse(std::string_view text, CodePointClass separator) {
    std::string out;
    out.reserve(text.size());
    for (const auto& piece : split(text, separator)) {
        if (!out.empty())
            out += ' ';
        out += piece;
    }
    return out;
}

std::string_view trimStartView(std::string_view text, CodePointClass strip) {
    // Stops at the first code point kept: a long text is not walked for its first few spaces.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (!strip(static_cast<char32_t>(c < 0 ? 0xFFFD : c)))
            return text.substr(static_cast<std::size_t>(start));
    }
    return {};
}

std::string_view trimEndView(std::string_view text, CodePointClass strip) {
    // ASCII bytes at the end are whole code points however the text before them reads, so they are
    // judged from the end; the first other byte sends the rest to a forward walk, which reads
    // malformed sequences as everything else here does.
    auto to = text.size();
    while (to > 0 && static_cast<unsigned char>(text[to - 1]) < 0x80) {
        if (!strip(static_cast<char32_t>(text[to - 1])))
            return text.substr(0, to);
        --to;
    }
    const auto rest = text.substr(0, to);
    std::size_t kept = 0;
    forEachCodePoint(rest, [&](char32_t c, std::size_t, std::size_t end) {
        if (!strip(c))
            kept = end;
    });
    return text.substr(0, kept);
}

std::string_view trimView(std::string_view text, CodePointClass strip) {
    return trimEndView(trimStartView(text, strip), strip);
}

std::string trimStart(std::string_view text, CodePointClass strip) {
    return std::string(trimStartView(text, strip));
}

std::string trimEnd(std::string_view text, CodePointClass strip) {
    return std::string(trimEndView(text, strip));
}

std::string trim(std::string_view text, CodePointClass strip) {
    return std::string(trimView(text, strip));
}

bool containsAny(std::string_view text, CodePointClass member) {
    // Stops at the first member.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (member(static_cast<char32_t>(c < 0 ? 0xFFFD : c)))
            return true;
    }
    return false;
}

bool isBlank(std::string_view text) {
    return !containsAny(text, [](char32_t c) { return !isWhiteSpace(c); });
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    forEachCharacter(text, [&](std::size_t begin, std::size_t end) {
        out.push_back(lossyUTF8(text.substr(begin, end - begin)));
        return true;
    });
    return out;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacter(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
    // Every character takes at least one byte, so a text of no more bytes than `count` is whole.
    if (text.size() <= count)
        return std::string(text);
    std::size_t seen = 0;
    std::size_t cut = 0;
    forEachCharacter(text, [&](std::size_t, std::size_t end) {
        if (seen == count)
            return false;
        ++seen;
        cut = end;
        return true;
    });
    return std::string(text.substr(0, cut));
}

std::string cutWithEllipsis(std::string_view text, std::size_t limit) {
    std::size_t seen = 0;
    std::size_t keep = 0;
    bool fits = true;
    forEachCharacter(text, [&](std::size_t, std::size_t end) {
        if (seen == limit) {
            fits = false;
            return false;
        }
        if (seen + 1 < limit)
            keep = end;
        ++seen;
        return true;
    });
    if (fits)
        return std::string(text);
    return lossyUTF8(text.substr(0, keep)) + std::string(ellipsis);
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString u = icu_text::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    return icu_text::toUTF8(u);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString u = icu_text::fromUTF8(text);
    u.toUpper(icu::Locale::getRoot());
    return icu_text::toUTF8(u);
}

std::string nfc(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString normal = normalizer->normalize(icu_text::fromUTF8(text), status);
    if (U_FAILURE(status))
        return std::string(text);
    return icu_text::toUTF8(normal);
}

} // namespace zentrova::platform::text
