#include "app/SessionsWindow/SessionSource.hpp"

namespace zentrova::app {

std::string_view rawValue(SessionSource source) {
    switch (source) {
    case SessionSource::daemon:
        return "daemon";
    case SessionSource::terminal:
        return "terminal";
    case SessionSource::codex:
        return "codex";
    case SessionSource::dsh:
        return "dsh";
    }
    return "daemon";
}

std::optional<SessionSource> macSessionSource(std::string_view raw) {
    for (auto s : {SessionSource::daemon, SessionSource::terminal, SessionSource::codex, SessionSource::dsh})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace zentrova::app
