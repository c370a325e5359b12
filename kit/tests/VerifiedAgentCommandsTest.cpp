/*
 * Checks the table of agent setups: how an id is looked up, which install command can be copied,
 * and how catalog entries are merged with the built-in ones. The table is built per language, and
 * the last test holds the languages to the same commands.
 */
#include "kit/Agents/VerifiedAgentCommands.hpp"

#include "kit/Agents/AgentCatalog.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

// "Claude" and "CODEX" find their lower-case entries, and an id without a setup gives an empty
// result.
TEST(VerifiedAgentCommandsTest, LookupLowerCasesAndCopyableCommandSkipsOneOffRuns) {
    ASSERT_TRUE(VerifiedAgentCommands::setup("Claude"));
    EXPECT_EQ(VerifiedAgentCommands::setup("CODEX")->id, "codex");
    EXPECT_FALSE(VerifiedAgentCommands::setup("gemini"));
    EXPECT_FALSE(VerifiedAgentCommands::setup("nobody"));
    EXPECT_EQ(VerifiedAgentCommands::copyableInstallCommand("dsh"), "npm install -g @deepseek-ai/dsh");
    EXPECT_FALSE(VerifiedAgentCommands::copyableInstallCommand("gemini"));
    // Only the start of the command is compared, so a script's address may change as long as it is
    // fetched over https.
    for (const char* id : {"claude", "codex", "opencode", "hermes", "openclaw"})
        EXPECT_TRUE(VerifiedAgentCommands::copyableInstallCommand(id)->starts_with("curl -fsSL https://"))
            << id;
}

TEST(VerifiedAgentCommandsTest, EverySetupHasAVerifyStepAndSecureScriptAddresses) {
    for (const auto& [id, setup] : VerifiedAgentCommands::table()) {
        // Setups are found by the map key, so the id inside must agree with it.
        EXPECT_EQ(id, setup.id);
        EXPECT_FALSE(setup.verify.empty()) << id;
        for (const auto& install : setup.installs) {
            // Other installers, such as npm, carry no address to check and are skipped.
            if (install.command.starts_with("curl")) {
                EXPECT_NE(install.command.find(" https://"), std::string::npos) << id;
            }
        }
    }
}

TEST(VerifiedAgentCommandsTest, CatalogRowsJoinOnlyWhenVerifiedAndNeverReplaceBuiltInOnes) {
    // Each variant is a copy of the real "qwen" entry with little changed, so a difference in the
    // result comes from the flag or the id. The shadow keeps its verified flag and takes the id of
    // a built-in setup.
    AgentCatalogEntry verified = *AgentCatalog::entry("qwen");
    AgentCatalogEntry unverified = verified;
    unverified.id = "unchecked";
    unverified.installVerified = false;
    AgentCatalogEntry shadow = verified;
    shadow.id = "claude";
    shadow.installs = {{"npm", "npm install -g something-else", shadow.docsUrl}};

    const auto table =
        VerifiedAgentCommands::buildTable({verified, unverified, shadow}, domain::ZVLanguage::zhHans);
    ASSERT_TRUE(table.contains("qwen"));
    EXPECT_FALSE(table.contains("unchecked"));
    // The whole entry is compared, so even a partial merge of the shadow's install command would
    // show.
    EXPECT_EQ(table.at("claude"), VerifiedAgentCommands::table(domain::ZVLanguage::zhHans).at("claude"));

    const auto& qwen = table.at("qwen");
    ASSERT_EQ(qwen.verify.size(), 1u);
    EXPECT_EQ(qwen.verify[0].command, "qwen --version");
    EXPECT_EQ(qwen.installs.size(), 2u);
    for (const auto& install : qwen.installs)
        EXPECT_TRUE(install.putsCommandOnPath);
    EXPECT_EQ(qwen.login.command, "qwen");
}

TEST(VerifiedAgentCommandsTest, EveryLanguageRunsTheSameCommands) {
    const auto& chinese = VerifiedAgentCommands::table(domain::ZVLanguage::zhHans);
    const auto& english = VerifiedAgentCommands::table(domain::ZVLanguage::en);
    ASSERT_EQ(chinese.size(), english.size());
    // With equal sizes, finding each Chinese id in the English table proves that both hold the
    // same ids; at() throws for one that is absent.
    for (const auto& [id, setup] : chinese) {
        const auto& other = english.at(id);
        ASSERT_EQ(setup.installs.size(), other.installs.size()) << id;
        for (std::size_t i = 0; i < setup.installs.size(); ++i)
            EXPECT_EQ(setup.installs[i].command, other.installs[i].command) << id;
        EXPECT_EQ(setup.login, other.login);
        EXPECT_EQ(setup.verify, other.verify);
    }
}

} // namespace
} // namespace zentrova::kit
