#include "app/Inject/Handoff/HandoffShell.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::app {

bool HandoffShell::isPrintable(std::string_view text) {
    for (char32_t c : platform::text::codePoints(text))
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string HandoffShell::quoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string HandoffShell::plainResumeLine(const std::string& claudeSessionId,
                                          const std::vector<std::string>& flags) {
    std::string line = "env ZENTROVA_PLAIN=1 claude --resume " + quoted(claudeSessionId);
    for (const auto& flag : flags)
        line += " " + quoted(flag);
    return line;
}

} // namespace zentrova::app
