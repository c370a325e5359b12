#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"

#include "app/Inject/Handoff/HandoffShell.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

bool isIdentifier(std::string_view name) {
    auto scalars = platform::text::codePoints(name);
    if (scalars.empty())
        return false;
    char32_t first = scalars.front();
    if (first != U'_' && !platform::text::isAlphabetic(first))
        return false;
    return std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return c == U'_' || platform::text::isAlphabetic(c) || platform::text::isNumeric(c);
    });
}

bool isWord(std::string_view text) {
    return !text.empty() && HandoffShell::isPrintable(text);
}

} // namespace

bool HandoffPeltoCommand::isSafe() const {
    if (!isWord(program) || program.front() != '/')
        return false;
    for (const auto& argument : arguments)
        if (!isWord(argument))
            return false;
    for (const auto& [name, value] : environment)
        if (!isWord(name) || !isWord(value) || !isIdentifier(name))
            return false;
    return true;
}

std::string HandoffPeltoCommand::resumeLine(const std::string& claudeSessionId,
                                            const std::vector<std::string>& flags) const {
    std::string line = "env";
    for (const auto& [name, value] : environment)
        line += " " + name + "=" + HandoffShell::quoted(value);
    line += " " + HandoffShell::quoted(program);
    for (const auto& argument : arguments)
        line += " " + HandoffShell::quoted(argument);
    line += " claude --resume " + HandoffShell::quoted(claudeSessionId);
    for (const auto& flag : flags)
        line += " " + HandoffShell::quoted(flag);
    return line;
}

std::string HandoffPeltoCommand::processMarker() const {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        if (it->ends_with(".mjs"))
            return *it;
    return program;
}

} // namespace zentrova::app
