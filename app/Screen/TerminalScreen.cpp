#include "app/Screen/TerminalScreen.hpp"

#include "app/Screen/ScreenText.hpp"

namespace zentrova::app {

std::optional<TerminalScreenOption>
TerminalScreenOption::numbered(std::string_view line, std::initializer_list<std::string_view> cursorMarks) {
    std::string trimmed = screentext::trimSpaces(line);
    std::string_view t = trimmed;
    TerminalScreenOption out;
    for (std::string_view mark : cursorMarks) {
        if (!t.starts_with(mark))
            continue;
        out.cursor = true;
        t = screentext::dropLeadingSpaces(t.substr(mark.size()));
        if (t.empty())
            return std::nullopt;
        break;
    }
    if (t.size() < 2 || t[0] < '0' || t[0] > '9' || t[1] != '.')
        return std::nullopt;
    std::string label = screentext::trimSpaces(t.substr(2));
    if (label.empty())
        return std::nullopt;
    out.option = {std::string(1, t[0]), std::move(label)};
    return out;
}

void TerminalScreen::readBox(std::string text, bool busy, bool placeholder) {
    if (busy) {
        state = kit::TerminalInjectState::busy;
        boxText = std::move(text);
    } else if (!text.empty() && !placeholder) {
        state = kit::TerminalInjectState::draft;
        draft = text;
        boxText = std::move(text);
    } else {
        state = kit::TerminalInjectState::idle;
        boxText = std::string();
    }
}

std::optional<std::string> TerminalScreen::actionLines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        std::string trimmed = screentext::trimSpaces(line);
        if (trimmed.empty() || trimmed == "Do you want to proceed?" ||
            trimmed == "Would you like to run the following command?")
            continue;
        kept.push_back(std::move(trimmed));
    }
    std::string joined = screentext::join(kept, "\n");
    if (joined.empty() || screentext::contains(joined, "\x1b") || screentext::characterCount(joined) > 600)
        return std::nullopt;
    return joined;
}

} // namespace zentrova::app
