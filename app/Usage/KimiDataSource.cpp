/*
 * Decides whether a folder named by the user may serve as the Kimi root. The path is checked raw,
 * then normalized together with the home, cut to the part below the home, and that part is tested
 * piece by piece against a list of forbidden names. A refusal gives an empty result and no reason.
 */
#include "app/Usage/KimiDataSource.hpp"

#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "platform/text/Text.hpp"

#include <array>

namespace zentrova::app {

namespace {

// Expects a lower-cased piece, since the lists hold lower-case text only. A fragment counts
// anywhere in the piece, so "my-tokens" is refused.
bool forbiddenPiece(const std::string& piece) {
    static constexpr std::array<std::string_view, 2> prefixes = {"credential", ".env."};
    static constexpr std::array<std::string_view, 6> fragments = {"device", "token", "secret",
                                                                  "auth",   "cook",  "oauth"};
    static constexpr std::array<std::string_view, 6> names = {".env",       "config.toml", "mcp.json",
                                                              "access.key", "key",         "settings.json"};
    for (auto prefix : prefixes)
        if (piece.starts_with(prefix))
            return true;
    for (auto fragment : fragments)
        if (piece.find(fragment) != std::string::npos)
            return true;
    for (auto name : names)
        if (piece == name)
            return true;
    return piece.ends_with(".key");
}

} // namespace

bool KimiDataSource::hasForbiddenComponent(std::string_view relative) {
    std::size_t begin = 0;
    while (begin <= relative.size()) {
        auto slash = relative.find('/', begin);
        auto end = slash == std::string_view::npos ? relative.size() : slash;
        // Empty pieces, as in "a//b" or after a trailing slash, are skipped.
        if (end > begin && forbiddenPiece(platform::text::lowercased(relative.substr(begin, end - begin))))
            return true;
        if (slash == std::string_view::npos)
            break;
        begin = slash + 1;
    }
    return false;
}

std::optional<std::string> KimiDataSource::sanitizedRoot(std::string_view raw, std::string_view home) {
    // The explicit length 3 is needed: without it the view would end before the NUL.
    if (raw.empty() || raw.front() != '/' ||
        raw.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return std::nullopt;
    const std::string root = GuardedUsageFileSystem::normalize(raw);
    const std::string base = GuardedUsageFileSystem::normalize(home);
    // The added "/" keeps a sibling out: with home "/home/u", "/home/u2/x" fails.
    if (base.empty() || base.front() != '/' || root == base || !root.starts_with(base + "/"))
        return std::nullopt;
    const std::string relative = root.substr(base.size() + 1);
    if (relative.empty() || hasForbiddenComponent(relative))
        return std::nullopt;
    return root;
}

} // namespace zentrova::app
