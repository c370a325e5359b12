#include "app/Sessions/MacSessionSource.hpp"

namespace zentrova::app {

std::string_view rawValue(MacSessionSource source) {
    switch (source) {
    case MacSessionSource::daemon:
        return "daemon";
    case MacSessionSource::terminal:
        return "terminal";
    case MacSessionSource::codex:
        return "codex";
    case MacSessionSource::dsh:
        return "dsh";
    }
    return "daemon";
}

std::optional<MacSessionSource> macSessionSource(std::string_view raw) {
    for (auto s : {MacSessionSource::daemon, MacSessionSource::terminal, MacSessionSource::codex,
                   MacSessionSource::dsh})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace zentrova::app
