#include "app/Screen/CodexScreenClassifier.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/TerminalMenuParser.hpp"
#include "app/Screen/WorkingLines.hpp"

#include <algorithm>

namespace zentrova::app {

namespace st = screentext;
using State = kit::TerminalInjectState;

namespace {

constexpr std::string_view selected = "\u203A";
constexpr std::string_view placeholders[] = {"Ask Codex to do anything",
                                             "Find and fix a bug in @filename",
                                             "Write tests for @filename",
                                             "Explain this codebase",
                                             "Summarize recent commits",
                                             "Implement {feature}",
                                             "Use /skills to list available skills",
                                             "Improve documentation in @filename",
                                             "Run /review on my current changes"};

} // namespace

std::optional<CodexScreenClassifier::ParsedOption> CodexScreenClassifier::parseOption(std::string_view line) {
    return TerminalScreenOption::numbered(line, {selected, ">"});
}

bool CodexScreenClassifier::hasSpinner(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view piece = line.substr(start, end - start);
        if (!piece.empty()) {
            st::Scalar s = st::firstScalar(piece);
            if (s.length == piece.size() && s.value >= 0x2801 && s.value <= 0x28FF)
                return true;
        }
        start = end + 1;
    }
    return false;
}

TerminalScreen CodexScreenClassifier::classify(std::string_view screen) {
    TerminalScreen result;
    auto lines = workingLines(screen, 16);
    if (lines.empty())
        return result;
    // The menu parse reads the whole screen; only a dialog needs it.
    auto dialog = [&] {
        result.state = State::unsupportedDialog;
        result.menu = TerminalMenuParser::parse(st::splitLines(screen));
        return result;
    };
    const std::string& last = lines.back();

    if (st::contains(last, "esc to cancel") || st::contains(last, "Press enter to confirm")) {
        std::optional<std::size_t> questionLine;
        for (std::size_t i = lines.size(); i-- > 0;)
            if (lines[i].starts_with("Would you like to") || lines[i].starts_with("Do you want to")) {
                questionLine = i;
                break;
            }
        if (!questionLine)
            return dialog();
        std::vector<ParsedOption> rows;
        std::optional<std::size_t> firstRow;
        for (std::size_t i = *questionLine; i < lines.size(); ++i)
            if (auto row = parseOption(lines[i])) {
                rows.push_back(*row);
                if (!firstRow)
                    firstRow = i;
            }
        auto cursors = std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.cursor; });
        bool yes = std::any_of(rows.begin(), rows.end(),
                               [](const auto& r) { return r.option.label.starts_with("Yes"); });
        bool no = std::any_of(rows.begin(), rows.end(),
                              [](const auto& r) { return r.option.label.starts_with("No"); });
        bool distinct = true;
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = i + 1; j < rows.size(); ++j)
                distinct = distinct && rows[i].option.digit != rows[j].option.digit;
        if (cursors != 1 || !yes || !no || !distinct)
            return dialog();
        result.state = State::waitingApproval;
        for (const auto& r : rows)
            result.options.push_back(r.option);
        std::vector<std::string> prompt(lines.begin() + static_cast<std::ptrdiff_t>(*questionLine),
                                        lines.begin() + static_cast<std::ptrdiff_t>(*firstRow));
        result.approvalPrompt = TerminalScreen::actionLines(prompt);
        return result;
    }
    if (st::contains(last, "enter to submit answer"))
        return dialog();
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("Question ") && st::contains(l, "unanswered");
        }))
        return dialog();

    std::optional<std::size_t> boxLine;
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].starts_with(selected) && !parseOption(lines[i])) {
            boxLine = i;
            break;
        }
    if (!boxLine) {
        result.state = endsLikeShellPrompt(last) ? State::shell : State::unknown;
        return result;
    }
    std::string boxText = st::trimWhite(std::string_view(lines[*boxLine]).substr(selected.size()));
    auto belowBegin = lines.begin() + static_cast<std::ptrdiff_t>(*boxLine + 1);
    bool footer = std::any_of(belowBegin, lines.end(), [](const std::string& l) {
        return st::contains(l, " \u00B7 ") || st::contains(l, "? for shortcuts") ||
               st::contains(l, "context left");
    });
    if (!footer)
        return result;
    bool busy = std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return st::contains(l, "Working (") && st::contains(l, "esc to interrupt");
                            }) ||
                std::any_of(belowBegin, lines.end(), [](const std::string& l) { return hasSpinner(l); }) ||
                std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                    return st::contains(l, "Messages to be submitted after");
                });
    const bool placeholder = std::any_of(std::begin(placeholders), std::end(placeholders),
                                         [&](std::string_view p) { return boxText.starts_with(p); });
    result.readBox(std::move(boxText), busy, placeholder);
    return result;
}

} // namespace zentrova::app
