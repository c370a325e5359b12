/*
 * Classifies, splits, trims and cuts UTF-8 text with ICU. The class tests are plain functions of
 * one code point, so they can be passed as the Predicate of split, collapse, the trims and
 * containsAny. Those walk the text through forEachCodePoint, which hands out byte ranges, so
 * pieces are cut from the original bytes. Cutting by user-perceived characters goes through
 * characters and a break iterator kept per thread.
 */
#include "kit/Models/AgentStateText.hpp"

#include "domain/UnicodeText.hpp"
#include "kit/Models/MetadataText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace zentrova::kit {

namespace {

// Returns a pointer the thread keeps owning, or nullptr when ICU cannot create the iterator; the
// failed attempt is kept as well, so the thread does not try again.
icu::BreakIterator* characterIterator() {
    // One iterator per thread: break iterators keep their position and are not shareable.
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

// Calls `visit(begin, end)` with the byte range of every code point of `text`.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence and sets c negative for ill-formed bytes. Those are
        // reported as U+FFFD but keep their byte range, so split and the trims return the original
        // bytes, while codePoints returns the replacement.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            c = 0xFFFD;
        visit(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

} // namespace

bool AgentStateText::isSpaceSeparator(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool AgentStateText::isSeparator(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool AgentStateText::isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool AgentStateText::isAlphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool AgentStateText::isNumeric(char32_t c) {
    // Covers more than decimal digits: fractions such as U+00BD and Roman numerals such as U+2160
    // have a numeric type too.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool AgentStateText::isEmojiPresentation(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool AgentStateText::isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool AgentStateText::isSpaceOrTab(char32_t c) {
    return c == 0x09 || isSpaceSeparator(c);
}

bool AgentStateText::isSpaceOrNewline(char32_t c) {
    // U+0009 to U+000D and U+0085 are control characters, not separators by category, so they have
    // to be listed beside isSeparator.
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(c);
}

bool AgentStateText::isLabelSpace(char32_t c) {
    // U+200B is a format character, so the Zs test at the end would not catch it.
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200B || c == 0x2028 || c == 0x2029 ||
           isSpaceSeparator(c);
}

std::u32string AgentStateText::codePoints(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
    return out;
}

std::string AgentStateText::utf8(char32_t c) {
    std::string out;
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    // Surrogates and values above U+10FFFF set error, and the UTF-8 bytes of U+FFFD are returned
    // instead.
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (error)
        return "\xEF\xBF\xBD";
    out.assign(buffer, static_cast<std::size_t>(length));
    return out;
}

std::string AgentStateText::utf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints)
        out += utf8(c);
    return out;
}

char32_t AgentStateText::firstCodePoint(std::string_view text) {
    // U+FFFF is a noncharacter, so callers can tell the empty text from an ordinary first code
    // point.
    char32_t first = 0xFFFF;
    bool seen = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        if (!seen)
            first = c;
        seen = true;
    });
    return first;
}

// A piece starts at the first code point outside the class and is closed by the next one inside
// it, so runs give no empty pieces: with a space class, " a  b" gives a and b.
std::vector<std::string> AgentStateText::split(std::string_view text, Predicate separator) {
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    bool inPiece = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t end) {
        if (separator(c)) {
            if (inPiece)
                pieces.emplace_back(text.substr(pieceStart, begin - pieceStart));
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            pieceStart = begin;
        }
        (void)end;
    });
    // The last piece has no separator after it to close it.
    if (inPiece)
        pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

std::string AgentStateText::collapse(std::string_view text, Predicate separator) {
    std::string out;
    for (const auto& piece : split(text, separator)) {
        if (!out.empty())
            out += ' ';
        out += piece;
    }
    return out;
}

std::string AgentStateText::trimStart(std::string_view text, Predicate strip) {
    // Stays at the end when the whole text is stripped, which yields an empty string.
    std::size_t from = text.size();
    bool found = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t) {
        if (!found && !strip(c)) {
            from = begin;
            found = true;
        }
    });
    return std::string(text.substr(from));
}

std::string AgentStateText::trimEnd(std::string_view text, Predicate strip) {
    std::size_t to = 0;
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t end) {
        // Moves past each kept code point, so the last one kept decides the cut; with none kept
        // the result is empty.
        if (!strip(c))
            to = end;
    });
    return std::string(text.substr(0, to));
}

std::string AgentStateText::trim(std::string_view text, Predicate strip) {
    return trimEnd(trimStart(text, strip), strip);
}

bool AgentStateText::containsAny(std::string_view text, Predicate member) {
    bool found = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { found = found || member(c); });
    return found;
}

std::vector<std::string> AgentStateText::characters(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty())
        return out;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::BreakIterator* it = characterIterator();
    if (it == nullptr) {
        // Without break data every code point stands for itself.
        for (char32_t c : codePoints(text))
            out.push_back(utf8(c));
        return out;
    }
    // The iterator keeps referring to the string it is given, so unicode must stay alive and
    // unchanged during the loop.
    it->setText(unicode);
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // Boundaries are UTF-16 offsets, so the piece is cut from unicode and converted back, not
        // taken from text.
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

std::size_t AgentStateText::characterCount(std::string_view text) {
    return characters(text).size();
}

std::string AgentStateText::prefixCharacters(std::string_view text, std::size_t count) {
    return metadata_text::prefixCharacters(text, count);
}

std::string AgentStateText::cutWithEllipsis(std::string_view text, std::size_t limit) {
    auto chars = characters(text);
    if (chars.size() <= limit)
        return std::string(text);
    std::string out;
    // Keeps limit - 1 characters to leave room for the ellipsis: abcdef with limit 4 becomes abc….
    for (std::size_t i = 0; i + 1 < limit; ++i)
        out += chars[i];
    out += ellipsis;
    return out;
}

std::string AgentStateText::lowercased(std::string_view text) {
    return domain::UnicodeText::lowercased(text);
}

} // namespace zentrova::kit
