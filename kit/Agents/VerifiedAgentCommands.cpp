/*
 * Supplies the install, login and check commands of each agent tool, as text together with the
 * page each comes from; nothing here runs them. A table starts from built-in rows and is extended
 * with catalog entries marked as verified. It is built once per language on first use and kept for
 * the life of the process. Lookups by agent id go through the table of the currently resolved
 * language and hand out copies.
 */
#include "kit/Agents/VerifiedAgentCommands.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace zentrova::kit {

namespace {

using Install = VerifiedAgentSetup::Install;
using Step = VerifiedAgentSetup::Step;

// Labels are translated into the language passed in, not the current one, because the result is
// cached per language. Rows are filled by position: id, official page, installs, login, checks.
// Ids are lower case, since setup lowers the id it looks up.
std::map<std::string, VerifiedAgentSetup> legacyTable(domain::ZVLanguage language) {
    const std::string script = KitResources::tr(language, "官方安装脚本");
    std::map<std::string, VerifiedAgentSetup> rows;
    // The key is copied before the row is moved, because a pair builds its first member before its
    // second.
    const auto add = [&](VerifiedAgentSetup setup) { rows.emplace(setup.id, std::move(setup)); };

    const std::string claudeSetup = "https://docs.anthropic.com/en/docs/claude-code/setup";
    add({"claude",
         claudeSetup,
         {{script, "curl -fsSL https://claude.ai/install.sh | bash", claudeSetup, true},
          {"Homebrew", "brew install --cask claude-code", claudeSetup, true},
          {"npm", "npm install -g @anthropic-ai/claude-code", claudeSetup, true}},
         {"claude", "https://docs.anthropic.com/en/docs/claude-code/iam"},
         {{"claude --version", claudeSetup}, {"claude doctor", claudeSetup}}});

    const std::string codexRepo = "https://github.com/openai/codex";
    const std::string codexCli = "https://developers.openai.com/codex/cli/reference";
    add({"codex",
         codexRepo,
         {{script, "curl -fsSL https://chatgpt.com/codex/install.sh | sh", codexRepo, true},
          {"npm", "npm install -g @openai/codex", codexRepo, true},
          {"Homebrew", "brew install --cask codex", codexRepo, true}},
         {"codex login", "https://developers.openai.com/codex/auth"},
         {{"codex --version", codexCli}, {"codex login status", codexCli}}});

    const std::string dshRun = "https://github.com/deepseek-ai/dsh#run";
    // The npx line is the only install in the table whose last flag is false: npx runs the package
    // without a global install, while the npm line below it puts dsh on the machine.
    add({"dsh",
         dshRun,
         {{KitResources::tr(language, "npx 运行（官方）"), "npx @deepseek-ai/dsh web", dshRun, false},
          {KitResources::tr(language, "npm 全局安装"), "npm install -g @deepseek-ai/dsh", dshRun, true}},
         {"dsh web", "https://github.com/deepseek-ai/dsh/blob/main/docs/user-guide.md"},
         {{"dsh --version", "https://github.com/deepseek-ai/dsh/blob/main/docs/cli.md"}}});

    const std::string opencodeDocs = "https://opencode.ai/docs";
    const std::string opencodeCli = "https://opencode.ai/docs/cli";
    add({"opencode",
         opencodeDocs,
         {{script, "curl -fsSL https://opencode.ai/install | bash", opencodeDocs, true},
          {"npm", "npm install -g opencode-ai", opencodeDocs, true},
          {"Homebrew", "brew install anomalyco/tap/opencode", opencodeDocs, true}},
         {"opencode auth login", opencodeCli},
         {{"opencode --version", opencodeCli}, {"opencode auth list", opencodeCli}}});

    const std::string hermesInstall =
        "https://hermes-agent.nousresearch.com/docs/getting-started/installation";
    add({"hermes",
         hermesInstall,
         {{script,
           "curl -fsSL https://raw.githubusercontent.com/NousResearch/hermes-agent/main/scripts/install.sh | "
           "bash",
           hermesInstall, true}},
         {"hermes setup --portal", "https://hermes-agent.nousresearch.com/docs/getting-started/quickstart"},
         {{"hermes --version", "https://hermes-agent.nousresearch.com/docs/reference/cli-commands"},
          {"hermes doctor", hermesInstall}}});

    const std::string openclawInstall = "https://docs.openclaw.ai/install";
    add({"openclaw",
         openclawInstall,
         {{script, "curl -fsSL https://openclaw.ai/install.sh | bash", openclawInstall, true},
          {"npm", "npm install -g openclaw@latest --allow-scripts=openclaw", openclawInstall, true}},
         {"openclaw onboard --install-daemon", openclawInstall},
         {{"openclaw --version", openclawInstall},
          {"openclaw doctor", openclawInstall},
          {"openclaw gateway status", openclawInstall}}});
    return rows;
}

} // namespace

std::map<std::string, VerifiedAgentSetup>
VerifiedAgentCommands::buildTable(const std::vector<AgentCatalogEntry>& catalog,
                                  domain::ZVLanguage language) {
    // Built-in rows go in first, which is what gives them priority over catalog entries with the
    // same id.
    auto table = legacyTable(language);
    for (const auto& entry : catalog) {
        // Commands that nobody checked against the vendor's page are shown, never run in one click.
        if (!entry.installVerified || entry.installs.empty() || entry.binaries.empty())
            continue;
        VerifiedAgentSetup setup;
        setup.id = entry.id;
        setup.officialPage = entry.docsUrl;
        // The catalog order is kept, and each of these installs gets the flag set to true.
        for (const auto& install : entry.installs)
            setup.installs.push_back({install.label, install.command, install.sourceUrl, true});
        setup.login = {entry.loginCommand, entry.loginSourceUrl};
        // Uses the first binary only; the check above guarantees there is one, as front() on an
        // empty vector is undefined. A first binary "foo" gives "foo --version".
        setup.verify = {{entry.binaries.front() + " --version", entry.docsUrl}};
        table.emplace(setup.id, std::move(setup)); // a built-in row of the same id stays
    }
    return table;
}

// The returned reference stays valid until the process shuts down, because a finished table is not
// replaced or changed.
const std::map<std::string, VerifiedAgentSetup>& VerifiedAgentCommands::table(domain::ZVLanguage language) {
    using Table = std::map<std::string, VerifiedAgentSetup>;
    static std::array<std::once_flag, 2> once;
    static std::array<std::unique_ptr<const Table>, 2> tables;
    // The language value is used directly as an index, so it must be 0 or 1; a further language
    // needs both arrays enlarged.
    const auto index = static_cast<std::size_t>(language.value());
    // Concurrent first callers wait for one build and then see its result. If the build throws,
    // the flag stays unset and the next call tries again.
    std::call_once(once[index], [&] {
        tables[index] = std::make_unique<const Table>(buildTable(AgentCatalog::entries(language), language));
    });
    return *tables[index];
}

const std::map<std::string, VerifiedAgentSetup>& VerifiedAgentCommands::table() {
    // The language is resolved on each call, so a language change switches to the other table
    // without clearing anything.
    return table(domain::ZVLanguage::resolved());
}

std::optional<VerifiedAgentSetup> VerifiedAgentCommands::setup(std::string_view agentID) {
    const auto& rows = table();
    // Keys are compared exactly after the requested id is lowered, so "Codex" finds "codex", and a
    // catalog id must be lower case to be found.
    const auto found = rows.find(platform::text::lowercased(agentID));
    if (found == rows.end())
        return std::nullopt;
    return found->second;
}

std::string VerifiedAgentCommands::officialGuideLabel() {
    return KitResources::tr("查看官方安装说明");
}

// Gives nothing in two cases: the agent has no row, or its row has no install that pathInstall
// selects. The command comes back exactly as stored in the table.
std::optional<std::string> VerifiedAgentCommands::copyableInstallCommand(std::string_view agentID) {
    const auto found = setup(agentID);
    if (!found)
        return std::nullopt;
    const auto install = found->pathInstall();
    if (!install)
        return std::nullopt;
    return install->command;
}

} // namespace zentrova::kit
