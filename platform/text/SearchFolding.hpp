#pragma once
// The one folding of text for the local full-text search. Both writers of the search tables (the
// database's search repository and the search indexer) fold every text they index with it, and the
// queries fold their terms the same way, so each side finds what the other wrote.
//
// Folding brings the text to NFC, folds width (full-width letters and digits to ASCII, half-width
// kana to their usual forms), removes diacritics, folds and lower-cases case independently of any
// locale, collapses runs of space, tab, line feed and carriage return to one space, stands every
// CJK scalar between spaces (so that each is a token of its own and a word inside a longer run can be
// found without a dictionary) and trims white space at both ends. Thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform::text {

/// The folded form of `text`; never fails, an empty text gives an empty text. Invalid UTF-8 reads as
/// U+FFFD.
std::string foldForSearch(std::string_view text);

/// The folding that matching compares under, without the token layout of `foldForSearch`: NFC, width,
/// diacritics and case folded as there, lower case; blanks and CJK runs are left as they are. The
/// in-memory session search folds its fields and queries with it. Invalid UTF-8 reads as U+FFFD.
std::string foldForMatching(std::string_view text);

/// Where a term occurs in a text, in UTF-16 units of the text.
struct Utf16Range {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

/// The first occurrence of `term` in `text` when both are compared under `foldForMatching`, as a
/// range of whole user-perceived characters of `text` (a character that folds to several letters,
/// such as "ß", is covered whole even when the term matches part of it). Nothing when `term` folds to
/// the empty text or does not occur.
std::optional<Utf16Range> findFolded(std::string_view text, std::string_view term);

/// The scalars that fold into tokens of their own: Hangul jamo and syllables, kana, the CJK
/// ideographs with their extensions and compatibility forms.
bool isCJKScalar(char32_t c);

/// General categories L, M and N: the scalars a search term is made of.
bool isLetterMarkOrNumber(char32_t c);
/// General categories L and N.
bool isLetterOrNumber(char32_t c);

} // namespace zentrova::platform::text
