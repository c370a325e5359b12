#include "app/Screen/TerminalChoiceParser.hpp"

#include "app/Screen/ScreenText.hpp"

#include <algorithm>

namespace zentrova::app {

namespace st = screentext;

namespace {

constexpr std::string_view cursorGlyph = "\u276F";

struct Checkbox {
    std::string_view prefix;
    bool checked;
};
constexpr Checkbox checkboxes[] = {{"[ ]", false}, {"[\u2714]", true}, {"[\u2713]", true}, {"[x]", true},
                                   {"[X]", true},  {"\u2610", false},  {"\u2611", true},   {"\u2612", true}};

bool startsWithTabGlyph(std::string_view text) {
    for (std::string_view glyph : {"\u2610", "\u2612", "\u2714", "\u2190", "\u2611"})
        if (text.starts_with(glyph))
            return true;
    return false;
}

bool isChipGlyph(char32_t c) {
    return c == U'\u2610' || c == U'\u2612' || c == U'\u2611' || c == U'\u2714' || c == U'\u2713';
}

// Pieces of `text` between the scalars of `separators`, empty pieces dropped.
std::vector<std::string> splitAt(std::string_view text, std::u32string_view separators) {
    std::vector<std::string> pieces;
    std::string current;
    while (!text.empty()) {
        st::Scalar s = st::firstScalar(text);
        if (separators.find(s.value) != std::u32string_view::npos) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text.substr(0, s.length));
        }
        text.remove_prefix(s.length);
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool TerminalChoiceParser::isChoiceFooter(std::string_view line) {
    return st::contains(line, "Esc to cancel") &&
           (st::contains(line, "Enter to select") || st::contains(line, "to navigate"));
}

TerminalChoiceParser::Row TerminalChoiceParser::row(std::string_view line) {
    std::string raw = st::replaced(st::withoutCR(line), "\u00A0", " ");
    Row r;
    r.indent = static_cast<int>(st::leadingSpaces(raw));
    r.text = st::trimSpaces(raw);
    r.isRule = st::isDialogRule(r.text);
    return r;
}

std::optional<TerminalChoiceParser::OptionLine> TerminalChoiceParser::parseOption(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    OptionLine option;
    if (text.starts_with(cursorGlyph) || text.starts_with(">")) {
        option.cursor = true;
        text.remove_prefix(text.starts_with(">") ? 1 : cursorGlyph.size());
        text = st::dropLeadingSpaces(text);
        if (text.empty())
            return std::nullopt;
    }
    if (text.size() < 2 || text[0] < '1' || text[0] > '9' || text[1] != '.')
        return std::nullopt;
    option.digit = std::string(1, text[0]);
    std::string_view rest = st::dropLeadingSpaces(text.substr(2));
    std::string label(rest);
    for (const Checkbox& box : checkboxes) {
        if (rest.starts_with(box.prefix)) {
            option.checked = box.checked;
            label = std::string(rest.substr(box.prefix.size()));
            break;
        }
    }
    option.label = st::trimSpaces(label);
    if (option.label.empty())
        return std::nullopt;
    return option;
}

bool TerminalChoiceParser::isTwoDigitRow(std::string_view text) {
    while (!text.empty()) {
        st::Scalar s = st::firstScalar(text);
        if (s.value != U'\u276F' && s.value != U'>' && s.value != U'\u2193' && s.value != U'\u2191' &&
            s.value != U' ')
            break;
        text.remove_prefix(s.length);
    }
    std::size_t digits = 0;
    while (digits < text.size() && isAsciiDigit(text[digits]))
        ++digits;
    return digits >= 2 && digits < text.size() && text[digits] == '.';
}

std::optional<TerminalChoiceParser::SpecialRow>
TerminalChoiceParser::unnumberedSpecialRow(std::string_view text) {
    SpecialRow special;
    if (text.starts_with(cursorGlyph) || text.starts_with(">")) {
        special.cursor = true;
        text.remove_prefix(text.starts_with(">") ? 1 : cursorGlyph.size());
    }
    std::string rest = st::lower(st::trimSpaces(text));
    if (rest == "submit" || rest == "next") {
        special.kind = SpecialRow::Kind::submit;
        return special;
    }
    if (rest == "chat about this") {
        special.kind = SpecialRow::Kind::chat;
        return special;
    }
    return std::nullopt;
}

std::optional<std::string> TerminalChoiceParser::chipHeader(std::string_view line) {
    constexpr std::string_view emptyBox = "\u2610";
    if (std::size_t at = line.find(emptyBox); at != std::string_view::npos) {
        auto pieces = splitAt(line.substr(at + emptyBox.size()), U"\u2610\u2612\u2611\u2714\u2192");
        if (!pieces.empty()) {
            std::string first = st::trimSpaces(pieces.front());
            if (!first.empty())
                return first;
        }
    }
    std::string spaced = st::replaced(st::replaced(line, "\u2190", " "), "\u2192", " ");
    for (const std::string& piece : splitAt(spaced, U"\u2610\u2612\u2611\u2714")) {
        std::string trimmed = st::trimSpaces(piece);
        if (!trimmed.empty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<std::string> TerminalChoiceParser::step(std::string_view tabBar) {
    struct Chip {
        bool answered = false;
        std::string text;
    };
    std::vector<Chip> chips;
    std::string_view rest = tabBar;
    while (!rest.empty()) {
        st::Scalar s = st::firstScalar(rest);
        if (isChipGlyph(s.value))
            chips.push_back({s.value != U'\u2610', {}});
        else if (!chips.empty())
            chips.back().text.append(rest.substr(0, s.length));
        rest.remove_prefix(s.length);
    }
    if (!chips.empty()) {
        std::string name = st::lower(st::trimSpaces(st::replaced(chips.back().text, "\u2192", "")));
        if (name.starts_with("submit"))
            chips.pop_back();
    }
    if (chips.size() < 2)
        return std::nullopt;
    std::size_t n = chips.size();
    std::size_t answered = static_cast<std::size_t>(
        std::count_if(chips.begin(), chips.end(), [](const Chip& c) { return c.answered; }));
    std::size_t k = std::min(n, answered + 1);
    return std::to_string(k) + "/" + std::to_string(n);
}

std::optional<TerminalChoiceParser::Parsed>
TerminalChoiceParser::parse(const std::vector<std::string>& lines) {
    std::vector<Row> rows;
    rows.reserve(lines.size());
    for (const std::string& line : lines)
        rows.push_back(row(line));
    while (!rows.empty() && rows.back().text.empty() && !rows.back().isRule)
        rows.pop_back();
    if (rows.empty() || !isChoiceFooter(rows.back().text))
        return std::nullopt;
    rows.pop_back();
    if (rows.empty())
        return std::nullopt;

    std::optional<std::size_t> firstAnswer;
    for (std::size_t i = rows.size(); i-- > 0;) {
        auto option = parseOption(rows[i].text);
        if (option && option->digit == "1") {
            firstAnswer = i;
            break;
        }
    }
    if (!firstAnswer)
        return std::nullopt;

    std::vector<kit::TerminalInjectChoiceOption> options;
    int expected = 1;
    int numberColumn = 0;
    bool checkboxSeen = false;
    std::optional<ChoiceSubmit> submit;
    std::optional<std::string> submitDigit;
    for (std::size_t i = *firstAnswer; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.isRule || r.text.empty())
            continue;
        if (auto option = parseOption(r.text)) {
            if (option->digit != std::to_string(expected))
                return std::nullopt;
            ++expected;
            numberColumn = r.indent + (option->cursor ? 2 : 0);
            if (option->checked)
                checkboxSeen = true;
            std::string lowered = st::lower(option->label);
            if (checkboxSeen &&
                (lowered == "submit" || lowered.starts_with("submit ") || lowered == "next")) {
                submit = ChoiceSubmit{option->digit, static_cast<int>(options.size()), option->cursor};
                submitDigit = option->digit;
                continue;
            }
            kit::TerminalInjectChoiceOption out;
            out.digit = option->digit;
            out.label = option->label;
            if (lowered.starts_with("type something"))
                out.isCustom = true;
            if (option->cursor)
                out.isCursor = true;
            if (lowered.starts_with("chat about this"))
                out.isChat = true;
            options.push_back(std::move(out));
            continue;
        }
        if (isTwoDigitRow(r.text))
            return std::nullopt;
        auto special = unnumberedSpecialRow(r.text);
        if (special && special->kind == SpecialRow::Kind::chat) {
            if (options.empty())
                break;
            if (std::any_of(options.begin(), options.end(), [](const auto& o) { return o.isChat == true; }))
                return std::nullopt;
            kit::TerminalInjectChoiceOption chat;
            chat.label = "Chat about this";
            if (special->cursor)
                chat.isCursor = true;
            chat.isChat = true;
            options.push_back(std::move(chat));
            continue;
        }
        if (special && special->kind == SpecialRow::Kind::submit && checkboxSeen && !submit) {
            submit = ChoiceSubmit{std::nullopt, static_cast<int>(options.size()), special->cursor};
            continue;
        }
        if (options.empty() || r.indent <= numberColumn)
            break;
        auto& detail = options.back().detail;
        detail = detail ? *detail + " " + r.text : r.text;
    }

    if (options.size() < 2 || options.size() + (submit ? 1 : 0) > 9)
        return std::nullopt;
    std::size_t cursors = static_cast<std::size_t>(
        std::count_if(options.begin(), options.end(), [](const auto& o) { return o.isCursor == true; }));
    if (submit && submit->focused)
        ++cursors;
    if (cursors > 1)
        return std::nullopt;

    // The question: the text rows right above the answers, up to a break or the tab bar.
    std::size_t at = *firstAnswer;
    while (at > 0 && (rows[at - 1].isRule || rows[at - 1].text.empty()))
        --at;
    std::vector<std::string> question;
    while (at > 0) {
        const Row& r = rows[at - 1];
        if (r.isRule || r.text.empty() || startsWithTabGlyph(r.text))
            break;
        question.insert(question.begin(), r.text);
        --at;
    }
    std::string questionText = st::trimSpaces(st::join(question, " "));
    if (questionText.empty())
        return std::nullopt;

    std::optional<std::string> header;
    std::optional<std::string> stepText;
    std::size_t up = at;
    while (up > 0 && rows[up - 1].text.empty() && !rows[up - 1].isRule)
        --up;
    if (up > 0 && startsWithTabGlyph(rows[up - 1].text)) {
        header = chipHeader(rows[up - 1].text);
        stepText = step(rows[up - 1].text);
    }

    bool yes =
        std::any_of(options.begin(), options.end(), [](const auto& o) { return o.label.starts_with("Yes"); });
    bool no =
        std::any_of(options.begin(), options.end(), [](const auto& o) { return o.label.starts_with("No"); });
    if (yes && no)
        return std::nullopt;

    Parsed parsed;
    std::vector<std::string> labels;
    for (const auto& o : options)
        labels.push_back(o.label);
    parsed.choice.id = kit::TerminalInjectChoice::makeID(header, questionText, labels);
    parsed.choice.header = header;
    parsed.choice.question = questionText;
    parsed.choice.options = std::move(options);
    parsed.choice.multiSelect = checkboxSeen;
    parsed.choice.step = stepText;
    parsed.submitDigit = submitDigit;
    parsed.submit = submit;
    return parsed;
}

} // namespace zentrova::app
