#pragma once
// The kinds of terminal host an agent can run in; the raw values are the stored and logged names.

#include <optional>
#include <string_view>

namespace zentrova::app {

enum class TerminalHost { terminalApp, iTerm, tmux };

/// "terminalApp", "iTerm" or "tmux".
std::string_view rawValue(TerminalHost host);
/// The host of exactly one of the three raw values (case-sensitive); nothing for any other text.
std::optional<TerminalHost> terminalHost(std::string_view raw);

} // namespace zentrova::app
