#include "app/Sessions/TerminalMirrorSettings.hpp"

#include "platform/text/Text.hpp"

#include <filesystem>
#include <system_error>

namespace zentrova::app {

std::string TerminalMirrorSettings::canonical(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    std::filesystem::path given{std::string(path)};
    if (given.is_relative()) {
        std::error_code ec;
        const auto base = std::filesystem::current_path(ec);
        if (!ec) {
            given = base / given;
        }
    }
    std::error_code ec;
    // weakly_canonical resolves every existing prefix and keeps the missing tail lexically normal.
    auto resolved = std::filesystem::weakly_canonical(given, ec);
    if (ec) {
        resolved = given.lexically_normal();
    }
    auto text = resolved.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return platform::text::lowercased(text);
}

bool TerminalMirrorSettings::isExcluded(std::string_view path) const {
    const auto target = canonical(path);
    for (const auto& entry : excludedProjects) {
        const auto excluded = canonical(entry);
        if (excluded.empty() || excluded == "/") {
            continue;
        }
        if (target == excluded ||
            (target.size() > excluded.size() && target.compare(0, excluded.size(), excluded) == 0 &&
             target[excluded.size()] == '/')) {
            return true;
        }
    }
    return false;
}

} // namespace zentrova::app
