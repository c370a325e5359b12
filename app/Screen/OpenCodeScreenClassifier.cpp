#include "app/Screen/OpenCodeScreenClassifier.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/WorkingLines.hpp"

#include <algorithm>

namespace zentrova::app {

namespace st = screentext;
using State = kit::TerminalInjectState;

namespace {

constexpr std::string_view boxEdge = "\u2503";

TerminalScreen inputBox(const std::vector<std::string>& lines, std::size_t border) {
    TerminalScreen result;
    std::size_t top = border;
    while (top > 0 && lines[top - 1].starts_with(boxEdge))
        --top;
    if (border - top < 2 || !st::contains(lines[border - 1], "\u00B7"))
        return result;
    std::vector<std::string> pieces;
    for (std::size_t i = top; i + 1 < border; ++i) {
        std::string piece = st::trimWhite(std::string_view(lines[i]).substr(boxEdge.size()));
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    std::string boxText = st::join(pieces, " ");
    std::size_t recent = lines.size() > 3 ? lines.size() - 3 : 0;
    const bool busy = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(recent), lines.end(),
                                  [](const std::string& l) { return st::contains(l, "esc interrupt"); });
    const bool placeholder = boxText.starts_with("Ask anything");
    result.readBox(std::move(boxText), busy, placeholder);
    return result;
}

} // namespace

TerminalScreen OpenCodeScreenClassifier::classify(std::string_view screen) {
    TerminalScreen result;
    auto lines = workingLines(screen, 24);
    if (lines.empty())
        return result;
    std::optional<std::size_t> border;
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].starts_with("\u2579") && st::contains(lines[i], "\u2580")) {
            border = i;
            break;
        }
    std::optional<std::size_t> permission;
    for (std::size_t i = lines.size(); i-- > 0;)
        if (st::contains(lines[i], "Permission required")) {
            permission = i;
            break;
        }
    if (permission && !(border && *border >= *permission)) {
        std::optional<std::size_t> answers;
        for (std::size_t i = lines.size(); i-- > *permission;)
            if (st::contains(lines[i], "Allow once") && st::contains(lines[i], "Allow always") &&
                st::contains(lines[i], "Reject")) {
                answers = i;
                break;
            }
        result.state = State::unsupportedDialog;
        if (!answers || *answers == *permission)
            return result;
        result.state = State::waitingApproval;
        result.options = {{"1", "Allow once"}, {"2", "Reject"}};
        std::vector<std::string> prompt;
        for (std::size_t i = *permission + 1; i < *answers; ++i) {
            std::string_view line = lines[i];
            if (line.starts_with(boxEdge))
                line.remove_prefix(boxEdge.size());
            prompt.emplace_back(line);
        }
        result.approvalPrompt = TerminalScreen::actionLines(prompt);
        return result;
    }
    if (border)
        return inputBox(lines, *border);
    std::size_t recent = lines.size() > 6 ? lines.size() - 6 : 0;
    if (std::any_of(
            lines.begin() + static_cast<std::ptrdiff_t>(recent), lines.end(),
            [](const std::string& l) { return st::contains(l, "Confirm") && st::contains(l, "Cancel"); })) {
        result.state = State::unsupportedDialog;
        return result;
    }
    result.state = endsLikeShellPrompt(lines.back()) ? State::shell : State::unknown;
    return result;
}

} // namespace zentrova::app
