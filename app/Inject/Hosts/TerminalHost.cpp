/*
 * Maps each host kind to its stored name and back; parsing compares against rawValue, so the two
 * directions cannot disagree.
 */
#include "app/Inject/Hosts/TerminalHost.hpp"

namespace zentrova::app {

std::string_view rawValue(TerminalHost host) {
    switch (host) {
    case TerminalHost::terminalApp:
        return "terminalApp";
    case TerminalHost::iTerm:
        return "iTerm";
    case TerminalHost::tmux:
        return "tmux";
    }
    return "tmux";
}

std::optional<TerminalHost> terminalHost(std::string_view raw) {
    // A new kind must be added here too, or its name will not parse.
    for (TerminalHost host : {TerminalHost::terminalApp, TerminalHost::iTerm, TerminalHost::tmux})
        if (rawValue(host) == raw)
            return host;
    return std::nullopt;
}

} // namespace zentrova::app
