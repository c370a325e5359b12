#include "app/Screen/TerminalScreenClassifier.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/TerminalChoiceParser.hpp"
#include "app/Screen/TerminalMenuParser.hpp"
#include "platform/text/Pattern.hpp"

#include <algorithm>

namespace zentrova::app {

namespace st = screentext;
using platform::text::Pattern;
using State = kit::TerminalInjectState;

namespace {

constexpr std::string_view prompt = "\u276F";
constexpr std::string_view ruleChar = "\u2500";
constexpr std::size_t tailSize = 14;
constexpr std::size_t geometryWindow = 42;

const Pattern& labeledRule() {
    static const Pattern p("^[\u2500\u254C]{3,} [^\u2500\u254C\\n][^\\n]* [\u2500\u254C]+$");
    return p;
}
const Pattern& backgroundPattern() {
    static const Pattern p(
        "(?<![\\w.])(\\d{1,3}) (?:local agents?|shells?|monitors?|teams?|background dynamic "
        "workflows?|remote dynamic workflows?|cloud sessions?)(?![\\w])");
    return p;
}
const Pattern& jobNotice() {
    static const Pattern p(
        "^\\[\\d+\\]\\s*[+-]?\\s+(?:killed|done|terminated|suspended|stopped|running|continued|"
        "hangup|interrupt|exit \\d+)\\s+(?:\\w+=\\S*\\s+)*(?:\\S*/)?claude(?:\\s+(?:--resume|-r)"
        "\\s+\\S+)?(?<rest>.*)$");
    return p;
}
const Pattern& spinnerLine() {
    static const Pattern p(
        "^\\s*[\u273B\u2736\u2733\u2722\u273D\u00B7\u2217*] \\S.*\u2026|\u2026\\s*\\(\\d+");
    return p;
}

std::vector<std::size_t> ruleIndices(const std::vector<std::string>& lines, std::size_t from = 0) {
    std::vector<std::size_t> out;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (TerminalScreenClassifier::isRule(lines[i]))
            out.push_back(i);
    return out;
}

std::size_t tailStart(const std::vector<std::string>& lines) {
    std::size_t seen = 0;
    std::size_t start = 0;
    bool any = false;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (st::isBlankLine(lines[i]))
            continue;
        any = true;
        start = i;
        if (++seen == tailSize)
            break;
    }
    return any ? start : 0;
}

// The last 42 lines without trailing blank lines, job notice repaired.
std::vector<std::string> geometryLines(std::string_view screen) {
    auto lines = TerminalScreenClassifier::screenLines(screen);
    if (lines.size() > geometryWindow)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(geometryWindow));
    while (!lines.empty() && st::isBlankLine(lines.back()))
        lines.pop_back();
    TerminalScreenClassifier::repairJobNoticeBox(lines, 0);
    return lines;
}

std::vector<std::string> boxWords(const std::vector<std::string>& box) {
    std::vector<std::string> trimmed;
    for (const auto& line : box)
        trimmed.push_back(st::trimWhite(line));
    std::string joined = st::trimScalars(st::join(trimmed, " "), U"\u276F \u00A0");
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find(' ', start);
        if (end == std::string::npos)
            end = joined.size();
        if (end > start)
            words.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool typingMentionOrCommand(const std::vector<std::string>& words) {
    return !words.empty() && (words.back().starts_with("@") || words.front().starts_with("/"));
}

} // namespace

std::vector<std::string> TerminalScreenClassifier::screenLines(std::string_view screen) {
    auto lines = st::splitLines(screen);
    for (auto& line : lines)
        line = st::trimTrailingAsciiBlanks(st::withoutCR(line));
    return lines;
}

bool TerminalScreenClassifier::isRule(std::string_view line) {
    if (line.empty() || !line.starts_with(ruleChar))
        return false;
    std::string trimmed = st::trimSpaces(line);
    if (st::characterCount(trimmed) < 20)
        return false;
    std::string_view rest = trimmed;
    bool plain = true;
    while (!rest.empty() && plain) {
        st::Scalar s = st::firstScalar(rest);
        plain = s.value == U'\u2500' || s.value == U'\u254C';
        rest.remove_prefix(s.length);
    }
    return plain || labeledRule().find(trimmed);
}

bool TerminalScreenClassifier::repairJobNoticeBox(std::vector<std::string>& lines, std::size_t start) {
    auto rules = ruleIndices(lines, start);
    if (rules.size() != 1)
        return false;
    std::size_t r = rules.front();
    if (r + 1 >= lines.size())
        return false;
    std::string t = st::trimSpaces(lines[r + 1]);
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += ruleChar;
    if (!t.starts_with(prompt) || !t.ends_with(twenty))
        return false;
    std::string n = st::trimScalars(std::string_view(t).substr(prompt.size()), U"\u2500\u254C \u00A0");
    auto match = jobNotice().firstMatch(n);
    if (!match || match->groups.empty() || !match->groups[0])
        return false;
    std::string rest = st::trimWhite(*match->groups[0]);
    lines[r + 1] = rest.empty() ? std::string(prompt) : std::string(prompt) + " " + rest;
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += ruleChar;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(r + 2), forty);
    return true;
}

std::optional<TerminalScreenClassifier::ParsedOption>
TerminalScreenClassifier::parseOption(std::string_view line) {
    return TerminalScreenOption::numbered(line, {prompt});
}

int TerminalScreenClassifier::backgroundTaskCount(const std::vector<std::string>& footer) {
    int total = 0;
    for (const auto& line : footer)
        for (const auto& match : backgroundPattern().allMatches(line))
            if (!match.groups.empty() && match.groups[0])
                total += std::stoi(*match.groups[0]);
    return total;
}

bool TerminalScreenClassifier::isTryPlaceholder(std::string_view text) {
    if (!text.starts_with("Try \"") || !text.ends_with("\"") || st::characterCount(text) < 7)
        return false;
    std::string_view inner = text.substr(5, text.size() - 6);
    return inner.find('"') == std::string_view::npos;
}

TerminalScreen TerminalScreenClassifier::classify(std::string_view screen) {
    TerminalScreen result;
    auto lines = screenLines(screen);
    std::vector<std::string> tail;
    for (std::size_t i = lines.size(); i-- > 0 && tail.size() < tailSize;)
        if (!st::isBlankLine(lines[i]))
            tail.push_back(lines[i]);
    std::reverse(tail.begin(), tail.end());
    if (tail.empty())
        return result;

    bool repaired = repairJobNoticeBox(tail, 0);
    const std::string last = tail.back();
    auto rules = ruleIndices(tail);

    bool dialog = false;
    for (std::string_view footer :
         {"Esc to cancel", "Enter to confirm", "Esc to exit", "Esc to close", "Enter to select"})
        dialog = dialog || st::contains(last, footer);
    if (dialog) {
        std::vector<std::string> below;
        if (!rules.empty())
            below.assign(tail.begin() + static_cast<std::ptrdiff_t>(rules.back() + 1), tail.end());
        std::vector<ParsedOption> parsed;
        std::vector<std::string> question;
        for (const auto& line : below) {
            if (auto option = parseOption(line))
                parsed.push_back(*option);
            else if (parsed.empty())
                question.push_back(line);
        }
        if (parsed.empty())
            question.clear();
        bool asks = std::any_of(question.begin(), question.end(), [](const std::string& l) {
            return st::contains(l, "Do you want") || st::contains(l, "Would you like");
        });
        auto cursors = std::count_if(parsed.begin(), parsed.end(), [](const auto& p) { return p.cursor; });
        bool yes = std::any_of(parsed.begin(), parsed.end(),
                               [](const auto& p) { return p.option.label.starts_with("Yes"); });
        bool no = std::any_of(parsed.begin(), parsed.end(),
                              [](const auto& p) { return p.option.label.starts_with("No"); });
        if (asks && cursors == 1 && yes && no && st::contains(last, "Esc to cancel")) {
            result.state = State::unsupportedDialog;
            for (std::size_t i = 0; i < parsed.size(); ++i)
                for (std::size_t j = i + 1; j < parsed.size(); ++j)
                    if (parsed[i].option.digit == parsed[j].option.digit)
                        return result;
            result.state = State::waitingApproval;
            for (const auto& p : parsed)
                result.options.push_back(p.option);
            result.approvalPrompt = TerminalScreen::actionLines(question);
            return result;
        }
        result.state = State::unsupportedDialog;
        result.menu = TerminalMenuParser::parse(lines);
        if (TerminalChoiceParser::isChoiceFooter(last)) {
            if (auto parsedChoice = TerminalChoiceParser::parse(lines)) {
                result.choice = std::move(parsedChoice->choice);
                result.submitDigit = std::move(parsedChoice->submitDigit);
                result.choiceSubmit = std::move(parsedChoice->submit);
            }
        }
        return result;
    }

    if (rules.size() < 2) {
        char32_t end = st::lastScalar(last).value;
        result.state = (end == U'%' || end == U'$' || end == U'#') ? State::shell : State::unknown;
        return result;
    }

    std::size_t top = rules[rules.size() - 2];
    std::size_t bottom = rules.back();
    std::vector<std::string> box(tail.begin() + static_cast<std::ptrdiff_t>(top + 1),
                                 tail.begin() + static_cast<std::ptrdiff_t>(bottom));
    std::vector<std::string> footer(tail.begin() + static_cast<std::ptrdiff_t>(bottom + 1), tail.end());
    std::vector<std::string> above(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(top));
    std::string firstRow = box.empty() ? std::string() : st::trimSpaces(box.front());
    if (!firstRow.starts_with(prompt))
        return result;

    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < box.size(); ++i) {
        std::string piece =
            i == 0 ? st::trimWhite(std::string_view(firstRow).substr(prompt.size())) : st::trimWhite(box[i]);
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    std::string boxText = st::join(pieces, " ");
    result.backgroundTasks = backgroundTaskCount(footer);

    auto anyLine = [&](auto&& test) {
        return std::any_of(footer.begin(), footer.end(), test) ||
               std::any_of(above.begin(), above.end(), test);
    };
    bool busy = anyLine([](const std::string& l) { return st::contains(l, "esc to interrupt"); });
    if (!busy && repaired)
        busy = anyLine([](const std::string& l) { return spinnerLine().find(l); });
    const bool placeholder = isTryPlaceholder(boxText);
    result.readBox(std::move(boxText), busy, placeholder);
    return result;
}

std::optional<TerminalScreenClassifier::BoxSplit>
TerminalScreenClassifier::splitAtBox(std::string_view screen) {
    auto lines = screenLines(screen);
    repairJobNoticeBox(lines, tailStart(lines));
    auto rules = ruleIndices(lines);
    if (rules.size() < 2)
        return std::nullopt;
    std::size_t top = rules[rules.size() - 2];
    std::size_t bottom = rules.back();
    BoxSplit split;
    split.above.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(top));
    split.box.assign(lines.begin() + static_cast<std::ptrdiff_t>(top + 1),
                     lines.begin() + static_cast<std::ptrdiff_t>(bottom));
    return split;
}

int TerminalScreenClassifier::boxLineCount(std::string_view screen) {
    auto lines = geometryLines(screen);
    auto rules = ruleIndices(lines);
    if (rules.size() < 2)
        return 1;
    auto count = static_cast<int>(rules.back() - rules[rules.size() - 2]) - 1;
    return std::max(count, 1);
}

bool TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(std::string_view screen) {
    auto lines = geometryLines(screen);
    auto rules = ruleIndices(lines);
    if (rules.size() < 2)
        return false;
    std::vector<std::string> rows;
    for (std::size_t i = rules[rules.size() - 2] + 1; i < rules.back(); ++i) {
        std::string row = st::trimWhite(lines[i]);
        if (row.starts_with(prompt))
            row = st::trimWhite(std::string_view(row).substr(prompt.size()));
        rows.push_back(std::move(row));
    }
    if (rows.empty() || rows.front().empty())
        return false;
    return std::all_of(rows.begin() + 1, rows.end(), [](const std::string& r) { return r.empty(); });
}

bool TerminalScreenClassifier::isPopupLine(std::string_view line) {
    std::string t = st::trimSpaces(line);
    if (t.starts_with("+ ") || t.starts_with("* ") || t.starts_with("\u276F /"))
        return true;
    if (t.starts_with("/") && line.starts_with("  "))
        return true;
    return line.starts_with(std::string(20, ' ')) && !t.empty();
}

bool TerminalScreenClassifier::popupOpenOverBox(std::string_view screen) {
    auto split = splitAtBox(screen);
    if (!split)
        return false;
    auto words = boxWords(split->box);
    if (!typingMentionOrCommand(words))
        return false;
    auto& above = split->above;
    while (!above.empty() && st::isBlankLine(above.back()))
        above.pop_back();
    return !above.empty() && isPopupLine(above.back());
}

std::string TerminalScreenClassifier::transcript(std::string_view screen) {
    auto split = splitAtBox(screen);
    if (!split)
        return std::string(screen);
    bool popup = typingMentionOrCommand(boxWords(split->box));
    auto& above = split->above;
    while (!above.empty() && (st::isBlankLine(above.back()) || (popup && isPopupLine(above.back()))))
        above.pop_back();
    return st::join(above, "\n");
}

} // namespace zentrova::app
