#include "app/SessionsWindow/SessionTranscriptKind.hpp"

namespace zentrova::app {

std::string_view rawValue(SessionTranscriptKind kind) {
    switch (kind) {
    case SessionTranscriptKind::claude:
        return "claude";
    case SessionTranscriptKind::codex:
        return "codex";
    case SessionTranscriptKind::dsh:
        return "dsh";
    }
    return "claude";
}

std::optional<SessionTranscriptKind> sessionTranscriptKind(std::string_view raw) {
    for (auto k : {SessionTranscriptKind::claude, SessionTranscriptKind::codex, SessionTranscriptKind::dsh})
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

} // namespace zentrova::app
