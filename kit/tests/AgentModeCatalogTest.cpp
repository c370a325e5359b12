/*
 * Covers the rules that decide which modes, models and efforts an agent offers. Version comparison
 * comes first because the gates depend on it, then the gates and per-agent defaults, then the
 * lists, which are read once from an empty AgentModelStore and again after a report was applied to
 * it. The order inside that third case matters, since the report replaces the built-in codex
 * models. The last case checks the JSON form of a session's chosen modes.
 */
#include "kit/Agents/AgentModeCatalog.hpp"

#include "kit/Agents/SessionAgentModes.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Catalog = AgentModeCatalog;

// Reduces a comparison result to -1, 0 or 1, so the table pins its direction and not its
// magnitude. For 5 this is 1 - 0 = 1, for -3 it is 0 - 1 = -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(AgentModeCatalogTest, VersionsCompareBySemanticPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // A release ranks above its own prereleases, and a word ranks above a number, so beta beats 0.
    // Numbers compare by value: 10 is above 2, and 01 equals 1. A missing patch counts as 0, build
    // metadata is ignored, and when all shared prerelease parts are equal the longer list wins, so
    // beta.2 is above beta.
    const Case cases[] = {
        {"1.2.6", "1.2.6-0", 1},
        {"1.2.6-0", "1.2.6", -1},
        {"1.2.6-beta", "1.2.6-0", 1},
        {"1.2.6-01", "1.2.6-1", 0},
        {"1.2", "1.2.0", 0},
        {"1.2.0+build7", "1.2.0", 0},
        {"1.10.0", "1.2.0", 1},
        {"1.2.1-beta.1", "1.2.1-beta.2", -1},
        {"1.2.1-beta.2", "1.2.1-beta", 1},
        {"1.2.6-alpha", "1.2.6-beta", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sign(Catalog::compareVersions(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST(AgentModeCatalogTest, GatesAndDefaultModes) {
    // An absent version passes the guarded gate, while "v1.3.0" fails it although its numbers are
    // higher than those of the 1.2.5 refused further down.
    EXPECT_TRUE(Catalog::supportsGuarded(std::nullopt));
    EXPECT_FALSE(Catalog::supportsGuarded(std::string("v1.3.0")));
    // The auto gate opens between beta.1 and beta.2 of 1.2.1. The plain 1.2.1 passes as well
    // because a release ranks above its prereleases.
    EXPECT_FALSE(Catalog::supportsAuto(std::string("1.2.1-beta.1")));
    EXPECT_TRUE(Catalog::supportsAuto(std::string("1.2.1-beta.2")));
    EXPECT_TRUE(Catalog::supportsAuto(std::string("1.2.1")));
    // Hyphens are legal inside prerelease and build parts, so "rc-1" is one identifier and this
    // long form still counts as well formed.
    EXPECT_TRUE(Catalog::supportsAuto(std::string("1.3.0-rc-1.2+build.7-x")));
    // Only a version in the release form is compared at all.
    for (const char* malformed : {"1.3", "1.3.0-", "1.3.0+", "1.3.0+a+b", "1.3.0 ", "1.3.\u0663", "1..3.0"})
        EXPECT_FALSE(Catalog::supportsAuto(std::string(malformed))) << malformed;
    // No mode means nothing to check, and "plan" passes even on 0.1.0. Of the modes tried here,
    // "guarded" is the one refused for an old CLI.
    EXPECT_TRUE(Catalog::permissionModeSupportedByCli(std::nullopt, std::string("0.1.0")));
    EXPECT_FALSE(Catalog::permissionModeSupportedByCli(std::string("guarded"), std::string("1.2.5")));
    EXPECT_TRUE(Catalog::permissionModeSupportedByCli(std::string("plan"), std::string("0.1.0")));

    struct Case {
        SyncAgent agent;
        std::optional<std::string> version;
        const char* mode;
    };
    // The default follows both agent and version. Codex gets auto at 1.2.5 but default at 1.1.0,
    // which lies below the auto gate, while opencode stays on default at 1.2.5. Without a version
    // dsh still gets guarded, and an unreadable version drops claude to default.
    const Case cases[] = {
        {SyncAgent::codex, "1.2.5", "auto"},
        {SyncAgent::codex, "1.1.0", "default"},
        {SyncAgent::opencode, "1.2.5", "default"},
        {SyncAgent::dsh, std::nullopt, "guarded"},
        {SyncAgent::openclaw, std::nullopt, "default"},
        {SyncAgent::claude, "garbage", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Catalog::defaultPermissionMode(c.agent, c.version), c.mode) << syncAgentWire.name(c.agent);

    // Two refusals are kept apart: openclaw has no sandbox support, while kimi at 1.2.0 is
    // reported as having too old a CLI. Claude without a version gets a note asking for the
    // sandbox to be configured on the computer first.
    EXPECT_EQ(Catalog::sandboxSupport(SyncAgent::openclaw, std::string("0.1.0")).kind,
              Catalog::SandboxSupport::Kind::unsupported);
    EXPECT_EQ(Catalog::sandboxSupport(SyncAgent::kimi, std::string("1.2.0")).kind,
              Catalog::SandboxSupport::Kind::cliTooOld);
    EXPECT_EQ(Catalog::sandboxSupport(SyncAgent::claude, std::nullopt).note(),
              KitResources::tr("需要先在电脑上配置沙箱"));
    // Comparing whole vectors pins the order of the keys as well as their presence.
    EXPECT_EQ(Catalog::settingsPermissionKeys(SyncAgent::claude),
              (std::vector<std::string>{"guarded", "bypassPermissions", "default"}));
    EXPECT_EQ(Catalog::guardedMode(SyncAgent::openclaw), std::nullopt);
}

// Keeps the order of the choices, so comparing the result also checks their sequence while leaving
// names and descriptions out.
std::vector<std::string> agentKeys(const std::vector<AgentModeChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices)
        out.push_back(c.key);
    return out;
}

TEST(AgentModeCatalogTest, ModelsAndEffortsPreferWhatTheComputerReported) {
    // Nothing has been reported to this store yet, so the expectations up to the apply call
    // describe the built-in lists.
    platform::InMemoryDefaultsStore defaults;
    AgentModelStore store(defaults);
    EXPECT_EQ(Catalog::models(SyncAgent::codex, store).size(), 4u);
    EXPECT_TRUE(Catalog::models(SyncAgent::dsh, store).empty());
    // Codex efforts depend on the model: five for this one, six for gpt-6-astra and four when no
    // model is chosen. Claude answers with five even for a made-up model name, and kimi has none.
    EXPECT_EQ(agentKeys(Catalog::efforts(SyncAgent::codex, std::string("gpt-5.6-luna"), store)),
              (std::vector<std::string>{"low", "medium", "high", "xhigh", "max"}));
    EXPECT_EQ(Catalog::efforts(SyncAgent::codex, std::nullopt, store).size(), 4u);
    EXPECT_EQ(Catalog::efforts(SyncAgent::codex, std::string("gpt-6-astra"), store).size(), 6u);
    EXPECT_EQ(Catalog::efforts(SyncAgent::claude, std::string("anything"), store).size(), 5u);
    EXPECT_TRUE(Catalog::efforts(SyncAgent::kimi, std::nullopt, store).empty());

    // The first argument is the claude list, left absent, and the second the codex list. "nope" is
    // no known effort, so Luna is left with "low" and gpt-x with nothing.
    store.apply(AgentModelsReport::make(
        std::nullopt,
        std::vector<AgentModelEntry>{{"gpt-5.6-luna", "Luna", "", std::vector<std::string>{"low", "nope"}},
                                     {"gpt-x", "X", "d", std::vector<std::string>{"nope"}}}));
    EXPECT_EQ(agentKeys(Catalog::efforts(SyncAgent::codex, std::string("gpt-5.6-luna"), store)),
              std::vector<std::string>{"low"});
    // When filtering leaves no effort, the catalog falls back to four built-in ones, as it does
    // without a model, instead of offering an empty choice.
    EXPECT_EQ(Catalog::efforts(SyncAgent::codex, std::string("gpt-x"), store).size(), 4u);
    // A reported list replaces the four built-in models completely; the two are not merged.
    EXPECT_EQ(Catalog::models(SyncAgent::codex, store),
              (std::vector<AgentModeChoice>{{"gpt-5.6-luna", "Luna", ""}, {"gpt-x", "X", "d"}}));
    EXPECT_EQ(Catalog::permissionDisplayName("safe-yolo"), KitResources::tr("仅工作区"));
    // A key without a translation is shown as it is, so a mode unknown to the catalog stays
    // visible.
    EXPECT_EQ(Catalog::permissionDisplayName("mystery"), "mystery");
    EXPECT_EQ(Catalog::effortDisplayName("ultra"), KitResources::tr("极限"));
}

TEST(AgentModeCatalogTest, SessionModesWriteOnlyPresentFields) {
    // Comparing the compact text proves that the two unset fields are left out and not written as
    // null. Reading accepts a null effortLevel as unset all the same.
    const SessionAgentModes modes{std::nullopt, "gpt-6-astra", std::nullopt};
    EXPECT_EQ(platform::json::writeCompact(modes.encode()), R"({"modelMode":"gpt-6-astra"})");
    EXPECT_EQ(
        SessionAgentModes::decode(platform::json::parse(R"({"modelMode":"gpt-6-astra","effortLevel":null})")),
        modes);
}

} // namespace
} // namespace zentrova::kit
