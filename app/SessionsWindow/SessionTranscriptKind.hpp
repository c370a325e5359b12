#pragma once
// The file format of a local transcript: a Claude Code JSONL transcript, a Codex rollout or a dsh
// session file. The raw values are the case names.

#include <optional>
#include <string_view>

namespace zentrova::app {

enum class SessionTranscriptKind { claude, codex, dsh };

std::string_view rawValue(SessionTranscriptKind kind);
/// Exactly "claude", "codex" or "dsh"; nothing otherwise.
std::optional<SessionTranscriptKind> sessionTranscriptKind(std::string_view raw);

} // namespace zentrova::app
