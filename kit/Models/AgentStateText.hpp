#pragma once
// Unicode text rules shared by the agent-state records, the approval explainer and the session titles:
// code-point classes, splitting and trimming by a class, user-perceived characters (extended grapheme
// clusters) and root-locale lower-casing. Texts are UTF-8; invalid bytes count as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentStateText {
    using Predicate = bool (*)(char32_t);

    // Code-point classes.
    /// General category Zs.
    static bool isSpaceSeparator(char32_t c);
    /// General categories Zs, Zl and Zp.
    static bool isSeparator(char32_t c);
    /// The White_Space property.
    static bool isWhiteSpace(char32_t c);
    /// The Alphabetic property.
    static bool isAlphabetic(char32_t c);
    /// Any Unicode numeric type.
    static bool isNumeric(char32_t c);
    /// The Emoji_Presentation property.
    static bool isEmojiPresentation(char32_t c);
    /// U+000A to U+000D, U+0085, U+2028 and U+2029.
    static bool isLineBreak(char32_t c);
    /// Zs plus U+0009 ("spaces").
    static bool isSpaceOrTab(char32_t c);
    /// Z plus U+0009 to U+000D and U+0085 ("white space and line breaks").
    static bool isSpaceOrNewline(char32_t c);
    /// Zs, U+200B, U+2028, U+2029, U+0009 to U+000D and U+0085: the white space the daemon's short
    /// labels and names are split at.
    static bool isLabelSpace(char32_t c);

    // Code points.
    static std::u32string codePoints(std::string_view text);
    static std::string utf8(std::u32string_view codePoints);
    static std::string utf8(char32_t c);
    /// The first code point, or U+FFFF for the empty text.
    static char32_t firstCodePoint(std::string_view text);

    // Splitting and trimming by a class of code points.
    /// The pieces between code points of the class, empty pieces dropped.
    static std::vector<std::string> split(std::string_view text, Predicate separator);
    /// The pieces joined with one space: runs of the class collapse, both ends disappear.
    static std::string collapse(std::string_view text, Predicate separator);
    static std::string trim(std::string_view text, Predicate strip);
    static std::string trimStart(std::string_view text, Predicate strip);
    static std::string trimEnd(std::string_view text, Predicate strip);
    static bool containsAny(std::string_view text, Predicate member);

    // User-perceived characters.
    static std::vector<std::string> characters(std::string_view text);
    static std::size_t characterCount(std::string_view text);
    /// The first `count` characters.
    static std::string prefixCharacters(std::string_view text, std::size_t count);
    /// The text cut to `limit` characters: whole when it fits, else the first `limit` - 1 and "…".
    static std::string cutWithEllipsis(std::string_view text, std::size_t limit);

    /// Full lower-case mapping in the root locale.
    static std::string lowercased(std::string_view text);
    static bool startsWith(std::string_view text, std::string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    }
    static bool endsWith(std::string_view text, std::string_view suffix) {
        return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
    }

    /// The ellipsis that marks a cut.
    static constexpr std::string_view ellipsis = "\u2026";
};

} // namespace zentrova::kit
