/*
 * Translates between answers and the scripts' reply words, both ways through one table, so an
 * outcome read by fromScript prints as the same word.
 */
#include "app/Inject/Hosts/TerminalHostAnswer.hpp"

#include <array>
#include <ostream>
#include <utility>

namespace zentrova::app {

namespace {

using Kind = TerminalHostAnswer::Kind;

constexpr std::array<std::pair<Kind, const char*>, 6> words{{
    {Kind::sent, TerminalHostReply::sent},
    {Kind::tabNotFound, TerminalHostReply::tabNotFound},
    {Kind::terminalNotRunning, TerminalHostReply::terminalNotRunning},
    {Kind::noRawKeys, TerminalHostReply::noRawKeys},
    {Kind::badMode, TerminalHostReply::badMode},
    {Kind::badKeys, TerminalHostReply::badKeys},
}};

} // namespace

TerminalHostAnswer TerminalHostAnswer::fromScript(std::string output) {
    // The whole output must equal a word: "SENT" becomes the outcome, while "SENT\n" stays text.
    for (const auto& [kind, word] : words) {
        if (output == word)
            return {kind, {}};
    }
    return screen(std::move(output));
}

std::string TerminalHostAnswer::word() const {
    for (const auto& [k, w] : words) {
        if (k == kind)
            return w;
    }
    // Kind::text has no row in the table, so it ends up here with its own text.
    return text;
}

std::ostream& operator<<(std::ostream& out, const TerminalHostAnswer& answer) {
    if (answer.kind == Kind::text)
        return out << "text \"" << answer.text << '"';
    return out << answer.word();
}

} // namespace zentrova::app
