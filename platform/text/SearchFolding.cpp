/*
 * Folds text so that spellings differing in width, accents or case compare equal, and finds folded
 * terms in unfolded text. foldedScalars does the folding for the whole file: foldForMatching
 * returns its result as it is, while foldForSearch goes on to lay out spaces between tokens.
 * findFolded folds the term whole and the text one character at a time, recording where each
 * folding begins so that a hit can be mapped back to the original. ASCII text takes shorter paths
 * that must give the same result as the full ones.
 */
#include "platform/text/SearchFolding.hpp"

#include "platform/text/IcuText.hpp"
#include "platform/text/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zentrova::platform::text {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ideographic space needs no entry, because width folding has already made it an ASCII space.
bool isCollapsedSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// Width, diacritics and case folded, as one code-point sequence.
std::u32string foldedScalars(std::string_view text) {
    // ASCII has no accents, width variants or multi-letter foldings, so lower-casing the letters
    // is the whole job.
    if (isASCII(text)) {
        std::u32string out(text.size(), U'\0');
        std::transform(text.begin(), text.end(), out.begin(), [](char c) {
            return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfcForm = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* nfdForm = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkcForm = icu::Normalizer2::getNFKCInstance(status);
    // Without the normalizers only case is folded; accents and width stay.
    if (U_FAILURE(status))
        return codePoints(lowercased(text));

    icu::UnicodeString composed = nfcForm->normalize(icu_text::fromUTF8(text), status);
    // Width: only the <wide> and <narrow> compatibility mappings, so that other compatibility forms
    // (ligatures, circled digits, fractions) stay what they are.
    icu::UnicodeString narrowed;
    for (std::int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapped;
        // Full-width "Ａ" becomes "A". A half-width voiced sound mark becomes the combining one,
        // which the next step removes just as it removes the mark split off a full-width kana.
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkcForm->getDecomposition(c, mapped))
            narrowed.append(mapped);
        else
            narrowed.append(c);
    }
    // Diacritics: the combining marks that decomposition splits off (non-zero combining class).
    icu::UnicodeString decomposed = nfdForm->normalize(narrowed, status);
    icu::UnicodeString bare;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // Marks of combining class zero, such as many Indic and Thai vowel signs, are part of the
        // spelling and are kept.
        if (u_charType(c) == U_NON_SPACING_MARK && u_getCombiningClass(c) != 0)
            continue;
        bare.append(c);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    // Decomposition also split Hangul syllables into jamo. Without this step foldForSearch would
    // make each jamo a token of its own instead of each syllable.
    icu::UnicodeString recomposed = nfcForm->normalize(bare, status);
    // Case folding is not quite lower-casing: small Cherokee letters fold to capitals, and this
    // brings them back down.
    recomposed.toLower(icu::Locale::getRoot());
    if (U_FAILURE(status))
        return codePoints(lowercased(text));
    return codePoints(icu_text::toUTF8(recomposed));
}

} // namespace

// foldForSearch asks this after width folding, so half-width kana, which lie outside these ranges,
// have already become ordinary kana.
bool isCJKScalar(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F) ||
           (c >= 0x30000 && c <= 0x323AF);
}

bool isLetterOrNumber(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::string foldForMatching(std::string_view text) {
    return utf8(foldedScalars(text));
}

// The term is folded first, since one made only of combining marks can fold to nothing and must
// not match everywhere.
std::optional<Utf16Range> findFolded(std::string_view text, std::string_view term) {
    const std::string needle = foldForMatching(term);
    if (needle.empty() || text.empty())
        return std::nullopt;
    if (isASCII(text)) {
        // One byte is one UTF-16 unit and folds to one byte: compare in place.
        std::string lowered(text);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        // For "WORLD" in "Hello World" this gives location 6 and length 5. A needle that still
        // holds non-ASCII bytes is simply not found.
        const auto at = lowered.find(needle);
        if (at == std::string::npos)
            return std::nullopt;
        return Utf16Range{at, needle.size()};
    }

    // Fold character by character, so that every folded byte is known to come from one character of
    // the text, and stop at the first occurrence.
    const icu::UnicodeString units = icu_text::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    characters->setText(units);

    std::string folded;
    std::vector<std::size_t> foldedStarts; // byte in `folded` where each character's folding begins
    std::vector<std::int32_t> unitStarts;  // its first UTF-16 unit in the text
    // Folding one character runs the full normalization, so each distinct character is folded once
    // per call and then reused.
    std::unordered_map<std::u16string, std::string> cache;
    std::int32_t begin = characters->first();
    for (std::int32_t end = characters->next(); end != icu::BreakIterator::DONE;
         begin = end, end = characters->next()) {
        const std::size_t before = folded.size();
        // CR LF is one character of two units, so it takes the other branch although both units
        // are ASCII.
        if (end - begin == 1 && units.charAt(begin) < 0x80) {
            const auto c = static_cast<char>(units.charAt(begin));
            folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        } else {
            std::u16string key(reinterpret_cast<const char16_t*>(units.getBuffer()) + begin,
                               static_cast<std::size_t>(end - begin));
            auto found = cache.find(key);
            if (found == cache.end()) {
                std::string piece;
                units.tempSubStringBetween(begin, end).toUTF8String(piece);
                found = cache.emplace(std::move(key), foldForMatching(piece)).first;
            }
            folded += found->second;
        }
        if (folded.size() == before)
            continue; // a character that folds away (a lone mark) takes no part in a match
        // Characters that fold to nothing were skipped above, so these starts strictly increase,
        // as the binary search below requires. The two vectors grow together and share an index.
        foldedStarts.push_back(before);
        unitStarts.push_back(begin);
        // A match that ends in this character begins no earlier than this.
        const std::size_t from = before + 1 >= needle.size() ? before + 1 - needle.size() : 0;
        // With 5 folded bytes before this character and a needle of 3, the search starts at 3: a
        // match at 2 would cover bytes 2 to 4 and would have been found earlier.
        const auto at = folded.find(needle, from);
        if (at == std::string::npos)
            continue;
        // The last start not after the hit belongs to the character holding it. For "se" in
        // "Straße", the folded text is "strasse" and the hit is at byte 5; the starts are 0, 1, 2,
        // 3, 4 and 6, so the match begins in "ß" and the range is location 4, length 2.
        const auto first =
            std::upper_bound(foldedStarts.begin(), foldedStarts.end(), at) - foldedStarts.begin() - 1;
        const auto location = static_cast<std::size_t>(unitStarts[static_cast<std::size_t>(first)]);
        return Utf16Range{location, static_cast<std::size_t>(end) - location};
    }
    return std::nullopt;
}

bool isLetterMarkOrNumber(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Spaces are owed rather than written at once: pendingSpace is set by a blank or a CJK scalar and
// paid only when another character follows, so runs collapse and none is left at the end. "AB漢字 c"
// becomes "ab 漢 字 c".
std::string foldForSearch(std::string_view text) {
    const std::u32string folded = foldedScalars(text);
    std::u32string out;
    // Room for the spaces put around CJK scalars.
    out.reserve(folded.size() + folded.size() / 2);
    bool pendingSpace = false;
    for (char32_t c : folded) {
        if (isCJKScalar(c)) {
            if (!out.empty() && out.back() != U' ')
                out.push_back(U' ');
            out.push_back(c);
            pendingSpace = true;
        } else if (isCollapsedSpace(c)) {
            pendingSpace = true;
        } else {
            if (pendingSpace && !out.empty())
                out.push_back(U' ');
            out.push_back(c);
            pendingSpace = false;
        }
    }
    // This strips more than the loop collapses: a no-break space, for one, is removed at either
    // end but kept inside the text.
    return trim(utf8(out), isSpaceOrNewline);
}

} // namespace zentrova::platform::text
