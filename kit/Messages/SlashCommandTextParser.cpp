#include "kit/Messages/SlashCommandTextParser.hpp"

#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"

#include <string>

namespace zentrova::kit {

namespace {

namespace text = platform::text;

bool contains(std::string_view value, std::string_view part) {
    return value.find(part) != std::string_view::npos;
}

/// The length of the run of white space (the patterns' "\s") at the front of `value`.
std::size_t leadingSpace(std::string_view value) {
    return value.size() - text::trimStart(value, text::isWhiteSpace).size();
}

bool isAllSpace(std::string_view value) {
    return leadingSpace(value) == value.size();
}

/// "<open>" up to the first "</close>" after it, searched from `from`: where the element begins and
/// where it ends. Nothing when no complete element follows; then no later one does either.
std::optional<std::pair<std::size_t, std::size_t>> element(std::string_view value, std::string_view open,
                                                           std::string_view close, std::size_t from) {
    const auto start = value.find(open, from);
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto end = value.find(close, start + open.size());
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::pair{start, end + close.size()};
}

/// `value` with every complete "<tag>…</tag>" element removed, left to right, none overlapping.
std::string removingElements(std::string_view value, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::string out;
    std::size_t cursor = 0;
    while (auto found = element(value, open, close, cursor)) {
        out.append(value.substr(cursor, found->first - cursor));
        cursor = found->second;
    }
    out.append(value.substr(cursor));
    return out;
}

/// The name in the first command-name element whose content holds no "<": the content up to the first
/// "<" after an opening tag, which must begin the closing tag. The later occurrences are tried in turn.
std::optional<std::string> commandNameGroup(std::string_view value) {
    constexpr std::string_view open = "<command-name>";
    constexpr std::string_view close = "</command-name>";
    std::size_t from = 0;
    while (true) {
        const auto start = value.find(open, from);
        if (start == std::string_view::npos)
            return std::nullopt;
        const auto contentStart = start + open.size();
        const auto lt = value.find('<', contentStart);
        if (lt == std::string_view::npos)
            return std::nullopt;
        if (value.substr(lt).starts_with(close))
            return std::string(value.substr(contentStart, lt - contentStart));
        from = start + 1;
    }
}

/// The content of a text that is one "<tag>…</tag>" element with only white space around it. The
/// element ends at the last closing tag, since the rest after an earlier one would hold that tag.
std::optional<std::string> wholeElementContent(std::string_view value, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::string_view rest = value.substr(leadingSpace(value));
    if (!rest.starts_with(open))
        return std::nullopt;
    const auto end = rest.rfind(close);
    if (end == std::string_view::npos || end < open.size())
        return std::nullopt;
    if (!isAllSpace(rest.substr(end + close.size())))
        return std::nullopt;
    return std::string(rest.substr(open.size(), end - open.size()));
}

} // namespace

bool SlashCommandTextParser::mayBeLocalCommand(std::string_view value) {
    return contains(value, "<command-") || contains(value, "<local-command-");
}

bool SlashCommandTextParser::isCaveat(std::string_view value) {
    return mayBeLocalCommand(value) && wholeElementContent(value, "local-command-caveat").has_value();
}

std::optional<ParsedSlashCommandText> SlashCommandTextParser::command(std::string_view value) {
    if (!contains(value, "<command-name>"))
        return std::nullopt;
    auto group = commandNameGroup(value);
    if (!group)
        return std::nullopt;
    std::string name = text::trim(*group, text::isSpaceOrNewline);
    if (name.empty())
        return std::nullopt;
    std::string rest = removingElements(value, "command-message");
    rest = removingElements(rest, "command-name");
    rest = removingElements(rest, "command-args");
    if (!text::trim(rest, text::isSpaceOrNewline).empty())
        return std::nullopt;

    ParsedSlashCommandText out;
    out.command = name.starts_with("/") ? name : "/" + name;
    if (auto args = element(value, "<command-args>", "</command-args>", 0)) {
        constexpr std::size_t openLength = std::string_view("<command-args>").size();
        constexpr std::size_t closeLength = std::string_view("</command-args>").size();
        auto inner =
            value.substr(args->first + openLength, args->second - closeLength - args->first - openLength);
        auto trimmedArgs = text::trim(inner, text::isSpaceOrNewline);
        if (!trimmedArgs.empty())
            out.args = std::move(trimmedArgs);
    }
    return out;
}

std::optional<ParsedLocalCommandOutput> SlashCommandTextParser::output(std::string_view value) {
    if (!contains(value, "<local-command-"))
        return std::nullopt;
    if (auto content = wholeElementContent(value, "local-command-stdout"))
        return bound(*content, false);
    if (auto content = wholeElementContent(value, "local-command-stderr"))
        return bound(*content, true);
    return std::nullopt;
}

ParsedLocalCommandOutput SlashCommandTextParser::bound(std::string_view value, bool isError) {
    std::string shown = text::trim(MessageNormalizer::stripControlCharacters(value), text::isSpaceOrNewline);
    std::string cut = text::prefixCharacters(shown, maxOutputCharacters);
    const bool truncated = cut.size() < shown.size();
    return ParsedLocalCommandOutput{truncated ? std::move(cut) : std::move(shown), isError, truncated};
}

} // namespace zentrova::kit
