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

#include <string>
#include <string_view>

namespace zentrova::platform::text {

/// The folded form of `text`; never fails, an empty text gives an empty text. Invalid UTF-8 reads as
/// U+FFFD.
std::string foldForSearch(std::string_view text);

/// The scalars that fold into tokens of their own: Hangul jamo and syllables, kana, the CJK
/// ideographs with their extensions and compatibility forms.
bool isCJKScalar(char32_t c);

/// General categories L, M and N: the scalars a search term is made of.
bool isLetterMarkOrNumber(char32_t c);

} // namespace zentrova::platform::text
