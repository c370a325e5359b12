#include "kit/Commands/SlashIntent.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isTokenCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '_' || c == ':' || c == '.' || c == '-';
}

std::string asciiLowercased(std::string token) {
    std::transform(token.begin(), token.end(), token.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return token;
}

} // namespace

SlashIntent SlashIntent::classify(std::string_view draft) {
    const std::string trimmed = text::trim(draft, text::isSpaceOrNewline);
    // A combining mark after the slash makes it part of another character, which is no slash.
    const auto characters = text::characters(trimmed);
    if (characters.empty() || characters.front() != "/")
        return message();
    if (text::containsAny(trimmed, text::isLineBreak))
        return message();
    const std::string_view body = std::string_view(trimmed).substr(1);
    // The token ends at the first white space; every character of a valid token is one ASCII byte,
    // so a byte scan up to the first byte that is not a token character decides.
    std::size_t end = 0;
    while (end < body.size() && isTokenCharacter(body[end]))
        ++end;
    if (end == 0 || !isAsciiLetterOrDigit(body.front()))
        return message();
    const std::string_view remainder = body.substr(end);
    // Anything but white space right after the token (a "!", a combining mark, a non-ASCII letter)
    // means the token is not a command token.
    if (!remainder.empty() && !text::isWhiteSpace(text::firstCodePoint(remainder)))
        return message();
    SlashCommand command{.name = asciiLowercased(std::string(body.substr(0, end))), .args = std::nullopt};
    std::string args = text::trim(remainder, text::isSpaceOrTab);
    if (!args.empty())
        command.args = std::move(args);
    return SlashIntent{std::move(command)};
}

} // namespace zentrova::kit
