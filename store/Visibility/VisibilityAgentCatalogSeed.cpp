/*
 * Keeps a fixed table of agent positions and answers lookups from it, with a fallback for ids
 * outside it.
 */
#include "store/Visibility/VisibilityAgentCatalogSeed.hpp"

namespace zentrova::store {

const std::map<std::string, std::int64_t>& VisibilityAgentCatalogSeed::sortOrder() {
    // Built on the first call and shared afterwards; the returned reference stays valid until the
    // program's static objects are destroyed.
    static const std::map<std::string, std::int64_t> seed = {
        {"codex", 10},  {"claude", 20},  {"dsh", 30},        {"kimi", 40},      {"hermes", 50},
        {"agy", 100},   {"auggie", 101}, {"codebuddy", 102}, {"copilot", 103},  {"cursor", 104},
        {"devin", 105}, {"droid", 106},  {"fx", 107},        {"gemini", 108},   {"grok", 109},
        {"kilo", 110},  {"kiro", 111},   {"openclaw", 112},  {"opencode", 113}, {"pi", 114},
        {"qwen", 115},
    };
    return seed;
}

std::int64_t VisibilityAgentCatalogSeed::order(const std::string& agentID) {
    const auto& seed = sortOrder();
    auto found = seed.find(agentID);
    // For example, "kimi" gives 40, while an id missing from the table gives 1000.
    return found == seed.end() ? unlistedOrder : found->second;
}

} // namespace zentrova::store
