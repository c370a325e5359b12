/*
 * Turns untrusted free text into short display or storage values, each cleaner with its own
 * policy. Error codes are accepted whole or replaced whole, while names are repaired character by
 * character and cut at a shared limit. The name cleaners trim before they count, so outer spaces
 * do not use up the limit.
 */
#include "kit/Usage/UsageText.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

constexpr std::size_t maxCharacters = 64;

// A character may span several bytes, so the size test turns away everything outside ASCII before
// the table is searched.
bool isModelNameCharacter(const std::string& character) {
    static constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:+@()[] -";
    return character.size() == 1 && allowed.find(character[0]) != std::string_view::npos;
}

} // namespace

std::optional<std::string> UsageText::errorCode(const std::optional<std::string>& code) {
    if (!code || code->empty())
        return std::nullopt;
    const bool clean = code->size() <= 32 && std::all_of(code->begin(), code->end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
                       });
    return clean ? *code : std::string("unknown");
}

std::optional<std::string> UsageText::modelName(std::string_view name) {
    const auto trimmed = text::trim(name, text::isSpaceOrNewline);
    std::string out;
    std::size_t count = 0;
    for (const auto& character : text::characters(trimmed)) {
        if (count == maxCharacters)
            break;
        // Replacement is one for one: a multi-byte character becomes a single "-", so "a/b" gives
        // "a-b".
        out += isModelNameCharacter(character) ? character : std::string("-");
        ++count;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::string> UsageText::projectName(const std::optional<std::string>& name) {
    if (!name)
        return std::nullopt;
    std::string_view last = *name;
    std::string_view whole = *name;
    std::optional<std::string_view> piece;
    std::size_t from = 0;
    // Runs one step past the end so that the last piece is closed too. Empty pieces are skipped:
    // "/home/app/" gives "app", while "//" has no piece and stays whole.
    for (std::size_t i = 0; i <= whole.size(); ++i) {
        if (i == whole.size() || whole[i] == '/' || whole[i] == '\\') {
            if (i > from)
                piece = whole.substr(from, i - from);
            from = i + 1;
        }
    }
    if (piece)
        last = *piece;
    const auto trimmed = text::trim(last, text::isSpaceOrNewline);
    std::string out;
    std::size_t count = 0;
    for (const auto& character : text::characters(trimmed)) {
        // Skipped before the limit is tested, so line breaks do not count towards the 64.
        if (text::isLineBreak(text::firstCodePoint(character)))
            continue;
        if (count == maxCharacters)
            break;
        out += character;
        ++count;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

bool UsageText::isHashRef(std::string_view value) {
    return value.size() == 12 && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace zentrova::kit
