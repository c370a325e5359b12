/*
 * Decides by text alone whether a path lies in an agent's home folder. The path is first
 * normalised, and a blank one is never a match. With a known home, the path is compared with a
 * list of roots built from that home and the environment; without one, its shape decides.
 */
#include "kit/Mirror/AgentHomeDirRules.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>
#include <vector>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

/// Trimmed, trailing "/" removed (a lone "/" stays); nothing for an absent or blank text.
std::optional<std::string> normalised(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string t = text::trim(*value, text::isSpaceOrNewline);
    if (t.empty())
        return std::nullopt;
    // "/a//" becomes "/a"; the size check stops "//" at "/" instead of emptying it.
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t;
}

bool atOrBelow(const std::string& path, const std::string& root) {
    // The "/" after the root keeps siblings apart: "/home/u/.claude/x" is below "/home/u/.claude",
    // "/home/u/.claude-old" is not.
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

} // namespace

bool AgentHomeDirRules::isAgentHomeDirectory(const std::optional<std::string>& path,
                                             const std::optional<std::string>& home,
                                             const std::map<std::string, std::string>& environment) {
    auto target = normalised(path);
    if (!target)
        return false;
    if (home) {
        std::vector<std::string> roots;
        for (auto name : homeRelativeRoots) {
            std::string joined = *home + "/" + std::string(name);
            roots.push_back(normalised(joined).value_or(joined));
        }
        auto kimi = environment.find(std::string(kimiHomeVariable));
        // The variable adds a root to the default ones and replaces none; a blank or relative
        // value is ignored.
        if (kimi != environment.end())
            if (auto root = normalised(kimi->second); root && root->starts_with('/'))
                roots.push_back(*root);
        return std::any_of(roots.begin(), roots.end(),
                           [&](const std::string& r) { return atOrBelow(*target, r); });
    }
    // "/Users/ann/.claude/x" splits into Users, ann, .claude and x, so the agent folder is the
    // third piece.
    auto pieces = text::split(*target, [](char32_t c) { return c == U'/'; });
    return pieces.size() > 2 && (pieces[0] == "Users" || pieces[0] == "home") &&
           std::find(homeRelativeRoots.begin(), homeRelativeRoots.end(), pieces[2]) !=
               homeRelativeRoots.end();
}

} // namespace zentrova::kit
