#include "kit/Git/GitPathRules.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

bool GitPathRules::isSafeRelative(std::string_view path) {
    // The path goes to the computer as it is, so these look at the whole text, not the trimmed one:
    // git takes a NUL as the end of the path and a line break as the start of another.
    if (path.find('\0') != std::string_view::npos || text::containsAny(path, text::isLineBreak))
        return false;
    const std::string p = text::trim(path, text::isSpaceOrNewline);
    if (p.empty() || p.starts_with('/') || p.starts_with('~') || p.starts_with("../") || p == ".." ||
        p.find("/../") != std::string::npos || p.ends_with("/..") || p.find('\\') != std::string::npos)
        return false;
    // A leading ":" is pathspec magic: ":/" names the repository root, ":!x" everything but x.
    return !p.starts_with(':');
}

std::vector<std::string> GitPathRules::safeRelativePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> safe;
    for (const auto& path : paths)
        if (isSafeRelative(path))
            safe.push_back(path);
    return safe;
}

} // namespace zentrova::kit
