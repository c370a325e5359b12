#pragma once
// The agent ids the usage documents know, their two orders, and what any id may look like (a section
// may carry an id that is not listed here).

#include <array>
#include <string_view>

namespace zentrova::kit {

struct UsageAgentID {
    static constexpr std::string_view claude = "claude";
    static constexpr std::string_view codex = "codex";
    static constexpr std::string_view opencode = "opencode";
    static constexpr std::string_view hermes = "hermes";
    static constexpr std::string_view openclaw = "openclaw";
    static constexpr std::string_view dsh = "dsh";
    static constexpr std::string_view kimi = "kimi";
    static constexpr std::string_view gemini = "gemini";

    /// The order of sections; ids not listed come after these, by their text.
    static constexpr std::array<std::string_view, 8> known = {claude,   codex, opencode, hermes,
                                                              openclaw, dsh,   kimi,     gemini};
    /// The order of the quota cards.
    static constexpr std::array<std::string_view, 8> connectable = {claude,   codex,  dsh,      kimi,
                                                                    opencode, gemini, openclaw, hermes};

    /// 1 to 32 bytes, each "a" to "z", "0" to "9", "_" or "-".
    static bool isValid(std::string_view id);
};

} // namespace zentrova::kit
