/*
 * Reduces a reported folder to a project root in steps that build on each other. The text is first
 * brought to one canonical spelling, then the computer's home is replaced by "~", and only then
 * are worktree markers and known roots compared with it. Homes and known roots pass through the
 * same canonical form, which is what makes plain byte comparison enough. An empty text means "no
 * project" from one step to the next.
 */
#include "kit/Projects/ProjectPathNormalizer.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

namespace {

std::vector<std::string> splitAt(std::string_view path, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // The extra round at the end of the text closes the last part. Empty parts are dropped, so
        // "/a//b/" gives a and b.
        if (i == path.size() || separators.find(path[i]) != std::string_view::npos) {
            if (i > begin)
                parts.emplace_back(path.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    return parts;
}

bool isASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool restartsPath(const std::string& part) {
    return part == "~" || part.ends_with(':');
}

} // namespace

const std::vector<std::string>& ProjectPathNormalizer::defaultWorktreeMarkers() {
    // The marker has a slash at both ends, so ~/app/.claude/worktrees/fix matches but the bare
    // worktrees folder does not.
    static const std::vector<std::string> markers{"/.claude/worktrees/"};
    return markers;
}

std::string ProjectPathNormalizer::unfiledName(domain::ZVLanguage language) {
    return KitResources::tr(language, "未归类项目");
}

std::string ProjectPathNormalizer::canonicalAbsolute(std::string_view path) {
    std::string value = text::nfc(text::trim(path, text::isSpaceOrNewline));
    if (value.empty())
        return {};
    // Backslashes are converted only after a drive prefix, so C:\src\app becomes C:/src/app;
    // elsewhere a backslash may belong to a folder name and stays.
    if (value.size() >= 3 && isASCIILetter(value[0]) && value[1] == ':' &&
        (value[2] == '\\' || value[2] == '/'))
        for (char& c : value)
            if (c == '\\')
                c = '/';
    const bool absolute = value.front() == '/';
    std::vector<std::string> stack;
    for (auto& part : splitAt(value, "/")) {
        if (part == ".")
            continue;
        if (part == "..") {
            // There is no folder to step out of here. An absolute path drops the "..", a relative
            // one keeps it: "/../a" becomes "/a", "../a" stays, and "~/.." is not resolved past
            // the home.
            if (stack.empty() || stack.back() == ".." || restartsPath(stack.back())) {
                if (!absolute)
                    stack.push_back(part);
            } else {
                stack.pop_back();
            }
            continue;
        }
        // What came before no longer counts: "x/~/app" becomes "~/app".
        if (restartsPath(part))
            stack.clear();
        stack.push_back(std::move(part));
    }
    std::string joined = absolute ? "/" : "";
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0)
            joined += '/';
        joined += stack[i];
    }
    return joined;
}

std::string ProjectPathNormalizer::normalize(std::string_view path,
                                             const std::optional<std::string>& machineID) const {
    const std::string canonical = canonicalAbsolute(path);
    if (canonical.empty())
        return {};
    std::string home;
    if (machineID) {
        const auto found = homeByMachine.find(*machineID);
        if (found != homeByMachine.end())
            home = found->second;
    }
    // The fallback home is used when the machine is absent, unknown or recorded with an empty
    // home.
    if (home.empty()) {
        const auto fallback = homeByMachine.find("");
        if (fallback != homeByMachine.end())
            home = fallback->second;
    }
    if (home.empty())
        return canonical;
    const std::string canonicalHome = canonicalAbsolute(home);
    // With "/" as home, every absolute path would collapse to "~".
    if (canonicalHome.empty() || canonicalHome == "/")
        return canonical;
    if (canonical == canonicalHome)
        return "~";
    // The added slash keeps the match on a folder boundary: with home /home/al, /home/al/app
    // becomes ~/app but /home/alice is left alone.
    if (canonical.starts_with(canonicalHome + "/"))
        return "~" + canonical.substr(canonicalHome.size());
    return canonical;
}

std::string ProjectPathNormalizer::repositoryRoot(std::string_view path,
                                                  const std::optional<std::string>& machineID) const {
    const std::string n = normalize(path, machineID);
    if (n.empty() || n == "~")
        return {};
    for (const auto& given : worktreeMarkers) {
        // The path is in NFC; a marker written otherwise must still match it.
        const std::string marker = text::nfc(given);
        if (marker.empty())
            continue;
        const auto at = n.find(marker);
        // The first marker in list order that matches decides, before known roots are looked at.
        // One at position 0 is passed over, as cutting there would leave nothing.
        if (at != std::string::npos && at > 0)
            return n.substr(0, at);
    }
    std::string best;
    for (const auto& root : knownRepoRoots) {
        // A root whose last name does not occur in the path cannot contain it, so the costlier
        // normalising is skipped. Without a usable name the root goes through the full check.
        if (const auto name = rawLastComponent(root); name && n.find(*name) == std::string::npos)
            continue;
        const std::string r = normalize(root, machineID);
        if (r.empty() || !contains(n, r))
            continue;
        // The deepest root wins: for ~/mono/app/src, ~/mono/app is preferred to ~/mono.
        if (best.empty() || r.size() > best.size())
            best = r;
    }
    return best.empty() ? n : best;
}

std::optional<std::string>
ProjectPathNormalizer::repositoryName(std::string_view path,
                                      const std::optional<std::string>& machineID) const {
    return lastComponent(repositoryRoot(path, machineID));
}

std::optional<std::string> ProjectPathNormalizer::lastComponent(std::string_view path) {
    const auto parts = splitAt(path, "/");
    if (parts.empty() || restartsPath(parts.back()))
        return std::nullopt;
    return parts.back();
}

bool ProjectPathNormalizer::contains(std::string_view path, std::string_view root) {
    if (root == "/")
        return path.starts_with('/');
    if (root == "~")
        return path == "~" || path.starts_with("~/");
    // The next character must be a slash, so /a/app2 does not lie below /a/app.
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

std::optional<std::string> ProjectPathNormalizer::rawLastComponent(std::string_view path) {
    // The root is still in its raw form here, so both kinds of slash separate folders.
    const auto parts = splitAt(path, "/\\");
    if (parts.empty())
        return std::nullopt;
    const std::string name = text::trim(parts.back(), text::isSpaceOrTab);
    if (name.empty() || name == "." || name == ".." || restartsPath(name))
        return std::nullopt;
    for (char c : name)
        if (static_cast<unsigned char>(c) > 127)
            return std::nullopt;
    return name;
}

} // namespace zentrova::kit
