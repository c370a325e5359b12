#include "app/Screen/TerminalNotices.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "platform/text/Pattern.hpp"

#include <algorithm>

namespace zentrova::app {

namespace st = screentext;
using Kind = TerminalNotices::Detected::Kind;

namespace {

const platform::text::Pattern& usageLimitPattern() {
    static const platform::text::Pattern p(
        "^You['\u2019]ve used [0-9]{1,3}% of your [A-Za-z0-9-]{2,12}(?: [a-z]{2,10})? limit\\b");
    return p;
}

bool isContinueFooter(std::string_view line) {
    std::string t = st::lower(st::trimSpaces(line));
    return t == "press enter to continue" || t == "press enter to continue." ||
           t == "press any key to continue";
}

bool hasNumberedOption(std::string_view line) {
    std::string trimmed = st::trimSpaces(line);
    std::string_view t = trimmed;
    for (std::string_view glyph : {"\u276F", "\u203A", ">"})
        if (t.starts_with(glyph)) {
            t = st::dropLeadingSpaces(t.substr(glyph.size()));
            break;
        }
    return t.size() >= 2 && t[0] >= '0' && t[0] <= '9' && t[1] == '.';
}

bool isDismissableUsageLimit(std::string_view agentId, const std::vector<std::string>& lines,
                             std::string_view last) {
    if (agentId != "claude" || !isContinueFooter(last) || lines.size() > 8)
        return false;
    return std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return hasNumberedOption(line) || TerminalScreenClassifier::isRule(line) || st::contains(line, "?") ||
               st::contains(st::lower(line), "esc to");
    });
}

} // namespace

std::vector<std::string> TerminalNotices::tail(std::string_view screen) {
    std::vector<std::string> lines;
    for (const auto& piece : st::splitLines(screen)) {
        std::string line = st::trimSpaces(st::withoutCR(piece));
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    if (lines.size() > 12)
        lines.erase(lines.begin(), lines.end() - 12);
    return lines;
}

std::optional<TerminalNotices::Detected> TerminalNotices::detect(std::string_view agentId,
                                                                 std::string_view screen) {
    auto lines = tail(screen);
    if (lines.empty())
        return std::nullopt;
    const std::string& last = lines.back();
    std::vector<std::string> lowered;
    for (const auto& line : lines)
        lowered.push_back(st::lower(line));
    auto anyLowered = [&](std::initializer_list<std::string_view> parts) {
        return std::any_of(lowered.begin(), lowered.end(), [&](const std::string& line) {
            return std::any_of(parts.begin(), parts.end(),
                               [&](std::string_view p) { return st::contains(line, p); });
        });
    };
    if (anyLowered({"do you trust", "quick safety check", "trust this folder"}))
        return Detected{Kind::trustFolder, false};
    if (anyLowered({"update available", "new version", "update now"}))
        return Detected{Kind::updateAvailable, false};
    if (std::any_of(lines.begin(), lines.end(),
                    [](const std::string& l) { return usageLimitPattern().find(l); }))
        return Detected{Kind::usageLimit, isDismissableUsageLimit(agentId, lines, last)};
    if (isContinueFooter(last) || lowered.back().starts_with("press any key"))
        return Detected{Kind::continuePrompt, false};
    return std::nullopt;
}

} // namespace zentrova::app
