#pragma once
// Recognises an agent's own home folder (.claude, .codex and the like in a user's home), so that a
// session running there is never shown or counted as a project. Lexical; nothing is resolved.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AgentHomeDirRules {
    static constexpr std::array<std::string_view, 11> homeRelativeRoots = {
        ".kimi-code", ".kimi",   ".claude",     ".codex", ".dsh",     ".hermes",
        ".opencode",  ".gemini", ".brightkeel", ".pelto", ".zentrova"};
    /// Names the Kimi Code home when it is not in the default place.
    static constexpr std::string_view kimiHomeVariable = "KIMI_CODE_HOME";

    /// With `home`: the path is one of that home's agent folders (or KIMI_CODE_HOME) or inside one.
    /// Without: the path is /Users/<name>/<agent folder>… or /home/<name>/<agent folder>….
    static bool isAgentHomeDirectory(const std::optional<std::string>& path,
                                     const std::optional<std::string>& home,
                                     const std::map<std::string, std::string>& environment);
};

} // namespace zentrova::kit
