/*
 * Folds text for searching and turns a typed query into a full-text match expression.
 * matchExpression cuts the query, splits it at white space, folds each word with normalize and
 * quotes what is left.
 */
#include "store/Search/FTSNormalizer.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/SearchFolding.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::store {

namespace text = platform::text;

std::string FTSNormalizer::normalize(std::string_view input) {
    return text::foldForSearch(input);
}

bool FTSNormalizer::isCJK(char32_t scalar) {
    return text::isCJKScalar(scalar);
}

std::optional<std::string> FTSNormalizer::matchExpression(std::string_view query) {
    const std::string head = text::prefixCharacters(query, maxQueryLength);
    std::string expression;
    std::size_t terms = 0;
    for (const auto& piece : text::split(head, text::isWhiteSpace)) {
        if (terms == maxQueryTerms)
            break;
        const std::string folded = normalize(piece);
        bool searchable = false;
        // A word of punctuation alone is dropped and does not use up one of the allowed terms.
        for (char32_t c : text::codePoints(folded))
            searchable = searchable || text::isAlphabetic(c) || text::isDecimalDigit(c);
        if (!searchable)
            continue;
        if (terms > 0)
            expression += " AND ";
        // Inside quotes, characters such as * or : are plain text and not query syntax. The word
        // a"b becomes "a""b".
        expression.push_back('"');
        for (char c : folded) {
            expression.push_back(c);
            if (c == '"')
                expression.push_back('"');
        }
        expression.push_back('"');
        ++terms;
    }
    if (terms == 0)
        return std::nullopt;
    return expression;
}

} // namespace zentrova::store
