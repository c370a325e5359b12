#include "app/Screen/TerminalScreen.hpp"

#include "app/Screen/ScreenText.hpp"

namespace zentrova::app {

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
