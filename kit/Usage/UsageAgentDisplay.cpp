/*
 * Resolves an agent id to a name or letter through fixed tables first and derives one from the
 * id's text when the table has no match. The letter of an unlisted agent is taken from its derived
 * name, so both stay consistent. Sorting relies on the rank of an id in UsageAgentID::connectable,
 * not on the order of these tables.
 */
#include "kit/Usage/UsageAgentDisplay.hpp"

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zentrova::kit {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr std::array<Entry, 8> names = {{{"claude", "Claude Code"},
                                         {"codex", "Codex"},
                                         {"opencode", "OpenCode"},
                                         {"hermes", "Hermes Agent"},
                                         {"openclaw", "OpenClaw"},
                                         {"dsh", "DeepSeek Harness"},
                                         {"kimi", "Kimi Code"},
                                         {"gemini", "Gemini CLI"}}};

// The letters differ from one another, which initials would not: codex takes X beside claude's C,
// and openclaw takes L beside opencode's O.
constexpr std::array<Entry, 8> letters = {{{"claude", "C"},
                                           {"codex", "X"},
                                           {"dsh", "D"},
                                           {"kimi", "K"},
                                           {"opencode", "O"},
                                           {"gemini", "G"},
                                           {"openclaw", "L"},
                                           {"hermes", "H"}}};

// The match is exact and case-sensitive, and the parameter type fixes the table size: a ninth
// entry means changing it here as well as in both tables.
std::optional<std::string_view> lookup(const std::array<Entry, 8>& table, std::string_view id) {
    for (const auto& [key, value] : table)
        if (key == id)
            return value;
    return std::nullopt;
}

/// The first character upper-cased, the rest unchanged.
std::string capitalised(std::string_view text) {
    // The rest is cut by the byte length of the first character, since a character such as "é"
    // takes two bytes.
    auto first = platform::text::utf8(platform::text::firstCodePoint(text));
    return platform::text::uppercased(first) + std::string(text.substr(first.size()));
}

// An unlisted id gets the list's size, 8, which places it behind every listed one.
std::size_t rank(std::string_view id) {
    const auto& order = UsageAgentID::connectable;
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), id) - order.begin());
}

} // namespace

std::string UsageAgentDisplay::name(std::string_view agent) {
    if (auto known = lookup(names, agent))
        return std::string(*known);
    constexpr std::string_view custom = "custom:";
    // "custom:foo" gives "foo" with its case unchanged. A bare "custom:" skips the capitalising
    // branch and, like an empty id, ends at the placeholder.
    if (agent.starts_with(custom)) {
        if (agent.size() > custom.size())
            return std::string(agent.substr(custom.size()));
    } else if (!agent.empty()) {
        return capitalised(agent);
    }
    return UsageLanguage::text("自定义 ACP");
}

std::string UsageAgentDisplay::menuBarLetter(std::string_view agent) {
    if (auto known = lookup(letters, agent))
        return std::string(*known);
    // Going through the name gives "custom:foo" the letter "F" rather than the "C" of its prefix.
    const auto display = name(agent);
    if (display.empty())
        return "?";
    return platform::text::uppercased(platform::text::utf8(platform::text::firstCodePoint(display)));
}

bool UsageAgentDisplay::before(std::string_view a, std::string_view b) {
    const auto ra = rank(a);
    const auto rb = rank(b);
    const auto outside = UsageAgentID::connectable.size();
    // With one listed id the ranks decide: "gemini" (5) comes before "acme" (8). Two unlisted ids
    // would tie at 8, so their text decides. Equal ids give false both ways, as the sort requires.
    if (ra != outside || rb != outside)
        return ra < rb;
    return a < b;
}

std::vector<std::string> UsageAgentDisplay::sorted(std::vector<std::string> agents) {
    std::stable_sort(agents.begin(), agents.end(), [](const auto& a, const auto& b) { return before(a, b); });
    return agents;
}

} // namespace zentrova::kit
