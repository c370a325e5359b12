#pragma once
// Where a row of the sessions list comes from: a daemon session, a terminal Claude Code transcript,
// a Codex rollout or a dsh session file. The raw values are the case names.

#include <optional>
#include <string_view>

namespace zentrova::app {

enum class SessionSource { daemon, terminal, codex, dsh };

std::string_view rawValue(SessionSource source);
/// Exactly "daemon", "terminal", "codex" or "dsh"; nothing otherwise.
std::optional<SessionSource> macSessionSource(std::string_view raw);

} // namespace zentrova::app
