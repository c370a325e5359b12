/*
 * Pins the built-in agent table and the rules that rest on it. entry finds table rows only, while
 * resolve also makes a custom entry for an id outside the table, so both kinds can be asked the
 * same questions about launching and resuming. The later tests check those rules, the order of the
 * agents that a phone can start, and which agents have a one-click setup.
 */
#include "kit/Agents/AgentCatalog.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zentrova::kit {
namespace {

TEST(AgentCatalogTest, TableHoldsTheTwentyOneAgentsInOrder) {
    std::vector<std::string> ids;
    for (const auto& e : AgentCatalog::entries())
        ids.push_back(e.id);
    // The whole list is compared, so adding, removing or moving an agent means changing this test
    // as well.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "opencode", "dsh",     "hermes", "openclaw",
                                             "gemini", "agy",   "auggie",   "qwen",    "kimi",   "kilo",
                                             "kiro",   "devin", "pi",       "copilot", "cursor", "grok",
                                             "fx",     "droid", "codebuddy"}));
    // Each install has to name its own agent's documentation page as its source.
    for (const auto& e : AgentCatalog::entries())
        for (const auto& install : e.installs)
            EXPECT_EQ(install.sourceUrl, e.docsUrl) << e.id;
}

TEST(AgentCatalogTest, LookupLowerCasesAndOutsideIdsResolveToCustomEntries) {
    ASSERT_TRUE(AgentCatalog::entry("CODEX"));
    EXPECT_EQ(AgentCatalog::entry("CODEX")->id, "codex");
    // Lowering ASCII letters alone would leave the three bytes of this sign untouched and find no
    // row.
    ASSERT_TRUE(AgentCatalog::entry("\u212AIMI")); // the Kelvin sign lowers to "k"
    EXPECT_EQ(AgentCatalog::entry("\u212AIMI")->id, "kimi");
    EXPECT_FALSE(AgentCatalog::entry("custom:my-bot"));

    // The id keeps its prefix; the display name and the only binary are what follows it.
    const auto custom = AgentCatalog::resolve("custom:my-bot");
    EXPECT_EQ(custom.id, "custom:my-bot");
    EXPECT_EQ(custom.displayName, "my-bot");
    EXPECT_EQ(custom.binaries, std::vector<std::string>{"my-bot"});
    EXPECT_EQ(custom.launch.kind, AgentCatalogEntry::Launch::Kind::custom);
    EXPECT_FALSE(custom.isPhoneStartable());
    EXPECT_EQ(custom.resumeMode(), ResumeMode::acpAdvertised);

    // An empty id still resolves. Its name falls back to a localized text, but the binaries hold
    // one empty string, not an empty list, so checking that list for emptiness does not detect
    // this case.
    const auto empty = AgentCatalog::resolve("");
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(empty.displayName, KitResources::tr("自定义智能体"));
    EXPECT_EQ(empty.binaries, std::vector<std::string>{""});

    // Only the lower-case prefix is stripped.
    const auto capitals = AgentCatalog::custom("CUSTOM:Bot");
    EXPECT_EQ(capitals.displayName, "CUSTOM:Bot");
    EXPECT_EQ(capitals.binaries, std::vector<std::string>{"CUSTOM:Bot"});
}

TEST(AgentCatalogTest, DisplayNamesGoThroughTheSyncKindsThenTheTable) {
    // The expected names also pass through tr, so the test does not depend on the current
    // language. "GEMINI" shows the lower-casing, and "custom:" with nothing behind it gets the
    // same fallback name as the empty id.
    const std::pair<const char*, const char*> cases[] = {
        {"dsh", "DeepSeek Harness"}, {"unknown", "unknown"},      {"GEMINI", "Gemini CLI"},
        {"custom:Bot", "Bot"},       {"custom:", "自定义智能体"}, {"someone-else", "someone-else"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(AgentCatalog::displayName(id), KitResources::tr(name)) << id;
}

TEST(AgentCatalogTest, LaunchResumeAndReopenRules) {
    EXPECT_EQ(AgentCatalog::entry("droid")->launchArgv(),
              (std::vector<std::string>{"droid", "exec", "--output-format", "acp"}));
    // A row without launch arguments gives nothing here, so callers must check before they use the
    // result.
    EXPECT_FALSE(AgentCatalog::entry("claude")->launchArgv());
    EXPECT_TRUE(AgentCatalog::entry("pi")->unsupportedReason());
    EXPECT_FALSE(AgentCatalog::entry("codex")->unsupportedReason());
    EXPECT_EQ(AgentCatalog::entry("cursor")->binaries, (std::vector<std::string>{"agent", "cursor-agent"}));

    // Resuming and reopening over ACP are separate answers: claude and dsh both resume by
    // nativeBackendID, yet only dsh reopens.
    struct Case {
        const char* id;
        ResumeMode resume;
        bool reopensACP;
    };
    const Case cases[] = {
        {"claude", ResumeMode::nativeBackendID, false},
        {"dsh", ResumeMode::nativeBackendID, true},
        {"gemini", ResumeMode::acpAdvertised, true},
        {"opencode", ResumeMode::acpAdvertised, true},
        {"openclaw", ResumeMode::none, false},
        {"pi", ResumeMode::none, false},
        {"agy", ResumeMode::none, false},
    };
    for (const auto& c : cases) {
        AgentCatalogEntry entry = AgentCatalog::resolve(c.id);
        EXPECT_EQ(entry.resumeMode(), c.resume) << c.id;
        EXPECT_EQ(AgentCatalog::cliReopensACPFlavor(c.id), c.reopensACP) << c.id;
    }
    // The first rule is case-sensitive: a capitalised id falls through to the native claude row.
    AgentCatalogEntry capitalised = *AgentCatalog::entry("claude");
    // Only the id of this copy changes, the launch data is still claude's, and that alone turns
    // nativeBackendID into none.
    capitalised.id = "Claude";
    EXPECT_EQ(capitalised.resumeMode(), ResumeMode::none);
}

TEST(AgentCatalogTest, PhoneStartableOrderPutsTheSyncKindsFirstAndLeavesOutPi) {
    // Twenty of the 21 table ids, without pi. kimi moves from eleventh place in the table to
    // fourth; from opencode on, the ids follow the table's order.
    EXPECT_EQ(
        AgentCatalog::phoneStartableOrderedIDs(),
        (std::vector<std::string>{"codex",   "claude", "dsh",    "kimi", "hermes", "openclaw", "opencode",
                                  "gemini",  "agy",    "auggie", "qwen", "kilo",   "kiro",     "devin",
                                  "copilot", "cursor", "grok",   "fx",   "droid",  "codebuddy"}));
}

TEST(AgentCatalogTest, OnlyVerifiedInstallsBecomeOneClickSetups) {
    const auto ids = AgentCatalog::oneClickInstallIDs();
    // The set is for membership checks only; the order of the one-click ids is not tested.
    const std::set<std::string> oneClick(ids.begin(), ids.end());
    // These agents do have install entries, so a non-empty `installs` is not enough to offer a
    // one-click setup; ask hasOneClickInstall instead.
    for (const char* unverified : {"auggie", "grok", "droid"}) {
        EXPECT_FALSE(oneClick.contains(unverified)) << unverified;
        const auto entry = AgentCatalog::entry(unverified);
        EXPECT_FALSE(entry->installs.empty()) << "still listed for display";
        EXPECT_FALSE(entry->hasOneClickInstall());
    }
    for (const char* id : {"claude", "codex", "dsh", "qwen", "kimi", "cursor"})
        EXPECT_TRUE(oneClick.contains(id)) << id;
    EXPECT_FALSE(oneClick.contains("gemini"));
    EXPECT_FALSE(oneClick.contains("agy"));
}

} // namespace
} // namespace zentrova::kit
