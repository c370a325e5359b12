/*
 * Maps each agent tool to its id, executable names, install locations, display name, guide and
 * login command. A fixed table ties enumerators to ids, and the other lookups start from the
 * enumerator or that id. The tools up to `openclaw` are answered mostly from values written here,
 * while the rest take theirs from the shared catalog. Nothing here touches the disk or runs a
 * command; the functions just compute values.
 */
#include "app/Agents/AgentCLI.hpp"

#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Agents/AgentCatalog.hpp"
#include "platform/Url.hpp"

#include <array>

namespace zentrova::app {

namespace {

// The rows must stand in enumerator order, because `rawValue` indexes this table by the
// enumerator's number: `dsh` is 2 and so reads the third row. A row too few would still compile
// and leave an empty id at the end.
constexpr std::array<std::pair<AgentCLI, std::string_view>, 19> rawValues{{
    {AgentCLI::claude, "claude"},
    {AgentCLI::codex, "codex"},
    {AgentCLI::dsh, "dsh"},
    {AgentCLI::opencode, "opencode"},
    {AgentCLI::hermes, "hermes"},
    {AgentCLI::openclaw, "openclaw"},
    {AgentCLI::auggie, "auggie"},
    {AgentCLI::qwen, "qwen"},
    {AgentCLI::kimi, "kimi"},
    {AgentCLI::kilo, "kilo"},
    {AgentCLI::kiro, "kiro"},
    {AgentCLI::devin, "devin"},
    {AgentCLI::pi, "pi"},
    {AgentCLI::copilot, "copilot"},
    {AgentCLI::cursor, "cursor"},
    {AgentCLI::grok, "grok"},
    {AgentCLI::fx, "fx"},
    {AgentCLI::droid, "droid"},
    {AgentCLI::codebuddy, "codebuddy"},
}};

// An id the catalog does not list gets a custom entry, so callers always have an entry to read.
kit::AgentCatalogEntry catalogEntry(AgentCLI agent) {
    auto id = AgentCLIs::rawValue(agent);
    if (auto entry = kit::AgentCatalog::entry(id))
        return *entry;
    return kit::AgentCatalog::custom(id);
}

} // namespace

const std::vector<AgentCLI>& AgentCLIs::all() {
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<AgentCLI> cases = [] {
        std::vector<AgentCLI> out;
        for (const auto& [agent, raw] : rawValues)
            out.push_back(agent);
        return out;
    }();
    return cases;
}

std::optional<AgentCLI> AgentCLIs::parse(std::string_view id) {
    for (const auto& [agent, raw] : rawValues)
        if (raw == id)
            return agent;
    return std::nullopt;
}

std::string AgentCLIs::rawValue(AgentCLI agent) {
    // There is no bounds check, so `agent` must be one of the declared enumerators.
    return std::string(rawValues[static_cast<std::size_t>(agent)].second);
}

bool AgentCLIs::isPrimary(AgentCLI agent) {
    // Rests on declaration order: `claude` is 0 and `openclaw` is 5, so 0 to 5 are primary. A tool
    // inserted before `openclaw` becomes primary as well.
    return static_cast<int>(agent) <= static_cast<int>(AgentCLI::openclaw);
}

std::vector<std::string> AgentCLIs::binaryNames(AgentCLI agent) {
    if (isPrimary(agent))
        return {rawValue(agent)};
    return catalogEntry(agent).binaries;
}

std::string AgentCLIs::binary(AgentCLI agent) {
    if (isPrimary(agent))
        return rawValue(agent);
    auto names = catalogEntry(agent).binaries;
    // The catalog may list no executable; the id then stands in, whereas `binaryNames` returns the
    // empty list as it is.
    return names.empty() ? rawValue(agent) : names.front();
}

std::vector<std::string> AgentCLIs::applicationPaths(AgentCLI agent, const std::string& home) {
    switch (agent) {
    case AgentCLI::claude:
        return {home + "/.claude/local/claude"};
    case AgentCLI::codex:
        // System-wide applications come before those in the user's home. `home` is joined as it
        // stands, so it should carry no trailing slash.
        return {"/Applications/Codex.app/Contents/Resources/codex",
                "/Applications/Codex.app/Contents/MacOS/codex",
                "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex",
                home + "/Applications/Codex.app/Contents/Resources/codex",
                home + "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex"};
    case AgentCLI::opencode:
        return {home + "/.opencode/bin/opencode"};
    case AgentCLI::openclaw:
        return {home + "/.openclaw/bin/openclaw"};
    default:
        return {};
    }
}

std::string AgentCLIs::displayName(AgentCLI agent) {
    if (isPrimary(agent)) {
        // When the id has no sync agent, the name comes from the catalog as for the other tools.
        if (auto kind = kit::syncAgent(rawValue(agent)))
            return kit::AgentCapabilities::displayName(*kind);
    }
    return catalogEntry(agent).displayName;
}

std::optional<std::string> AgentCLIs::guideURL(AgentCLI agent) {
    switch (agent) {
    case AgentCLI::claude:
        return std::string("https://docs.anthropic.com/en/docs/claude-code/setup");
    case AgentCLI::codex:
        return std::string("https://github.com/openai/codex");
    case AgentCLI::dsh:
    case AgentCLI::opencode:
    case AgentCLI::hermes:
    case AgentCLI::openclaw:
        return std::nullopt;
    default: {
        auto docs = catalogEntry(agent).docsUrl;
        // A catalog address that is empty or does not parse counts as no guide, which also makes
        // the tool not auto-installable.
        if (docs.empty() || !platform::Url::parse(docs))
            return std::nullopt;
        return docs;
    }
    }
}

std::optional<std::string> AgentCLIs::loginCommand(AgentCLI agent) {
    switch (agent) {
    case AgentCLI::claude:
        return std::string("claude");
    case AgentCLI::codex:
        return std::string("codex login");
    case AgentCLI::dsh:
    case AgentCLI::opencode:
    case AgentCLI::hermes:
    case AgentCLI::openclaw:
        return std::nullopt;
    default: {
        auto login = catalogEntry(agent).loginCommand;
        if (login.empty())
            return std::nullopt;
        return login;
    }
    }
}

bool AgentCLIs::isAutoInstallable(AgentCLI agent) {
    // Having a guide is the whole test, so `dsh`, `opencode`, `hermes` and `openclaw` always
    // answer false.
    return guideURL(agent).has_value();
}

} // namespace zentrova::app
