#pragma once
// The one folding of every text that enters the search tables conversation_fts and message_fts and of
// every query against them: NFC, case, width and diacritics folded, lower case, blanks collapsed and
// every CJK character a token of its own, so that a word inside a longer run of Chinese, Japanese or
// Korean text is found without a dictionary. A query becomes a conjunction of quoted phrases.
// Thread-safe; the folding itself is the platform's search folding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

struct FTSNormalizer {
    /// A query is cut to this many user-perceived characters before it is split.
    static constexpr std::size_t maxQueryLength = 200;
    /// At most this many phrases go into one match expression.
    static constexpr std::size_t maxQueryTerms = 16;

    /// The folded text; an empty text gives an empty text.
    static std::string normalize(std::string_view text);
    /// The query's words (split at white space), each normalised and kept when it holds a letter or
    /// a decimal digit, as quoted phrases (inner quotes doubled) joined by " AND "; nothing when no
    /// word is kept.
    static std::optional<std::string> matchExpression(std::string_view query);
    static bool isCJK(char32_t scalar);
};

} // namespace zentrova::store
