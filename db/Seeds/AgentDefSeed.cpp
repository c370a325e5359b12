/*
 * Keeps the agent definitions in one static vector, built on the first call and then shared by
 * reference. The seeder looks rows up by id, so changing an id here adds a new agent_def row and
 * leaves the old one in place.
 */
#include "db/Seeds/AgentDefSeed.hpp"

namespace zentrova::db {

const std::vector<KXSeedAgentDef>& AgentDefSeed::rows() {
    // Each row gives id, display name, vendor, kind and sort order. Position does not rank agents:
    // codex with 10 sorts ahead of claude with 20. The ids claude, codex and dsh also appear in
    // the terminal_mirror visibility SQL.
    static const std::vector<KXSeedAgentDef> all = {
        {"claude", "Claude Code", std::nullopt, "builtin", 20},
        {"codex", "Codex", std::nullopt, "builtin", 10},
        {"opencode", "OpenCode", std::nullopt, "acp", 113},
        {"dsh", "DeepSeek Harness", std::nullopt, "acp", 30},
        {"hermes", "Hermes Agent", std::nullopt, "acp", 50},
        {"openclaw", "OpenClaw", std::nullopt, "builtin", 112},
        {"gemini", "Gemini CLI", std::nullopt, "builtin", 108},
        {"agy", "Antigravity", std::nullopt, "builtin", 100},
        {"auggie", "Auggie", std::nullopt, "catalog", 101},
        {"qwen", "Qwen Code", std::nullopt, "catalog", 115},
        {"kimi", "Kimi Code", "Moonshot AI", "catalog", 40},
        {"kilo", "Kilo Code", std::nullopt, "catalog", 110},
        {"kiro", "Kiro", std::nullopt, "catalog", 111},
        {"devin", "Devin", std::nullopt, "catalog", 105},
        {"pi", "Pi", std::nullopt, "catalog", 114},
        {"copilot", "GitHub Copilot", std::nullopt, "catalog", 103},
        {"cursor", "Cursor", std::nullopt, "catalog", 104},
        {"grok", "Grok Build", std::nullopt, "catalog", 109},
        {"fx", "FX", std::nullopt, "catalog", 107},
        {"droid", "Factory Droid", std::nullopt, "catalog", 106},
        {"codebuddy", "CodeBuddy Code", std::nullopt, "catalog", 102},
    };
    return all;
}

} // namespace zentrova::db
