#include "app/Screen/DshScreenClassifier.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/WorkingLines.hpp"

namespace zentrova::app {

TerminalScreen DshScreenClassifier::classify(std::string_view screen) {
    TerminalScreen result;
    std::string last;
    for (const auto& piece : screentext::splitLines(screen)) {
        std::string line = screentext::trimSpaces(piece);
        if (!line.empty())
            last = std::move(line);
    }
    result.state = !last.empty() && endsLikeShellPrompt(last) ? kit::TerminalInjectState::shell
                                                              : kit::TerminalInjectState::unknown;
    return result;
}

} // namespace zentrova::app
