/*
 * Checks how agent names map to catalog rows and how the display name, tint and monogram are
 * derived for known, custom, absent and unlisted agents. The tests call static functions and share
 * no state. Some tints are expected as fixed numbers; others are compared with a call to tint,
 * which shows the string they are derived from.
 */
#include "watchkit/AgentBrandCatalog.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using Catalog = AgentBrandCatalog;

TEST(AgentBrandCatalogTest, SpecFindsRowsByIdNameOrAliasTrimmedAndLowerCased) {
    // Covers outer white space, letter case, and a space, hyphen or underscore between words.
    const std::pair<const char*, const char*> found[] = {
        {"claude", "claude"},      {"  Claude Code \n", "claude"},
        {"CLAUDE-CODE", "claude"}, {"claude_code", "claude"},
        {"DeepSeek", "dsh"},       {"openai codex", "codex"},
    };
    for (const auto& [name, id] : found)
        EXPECT_EQ(Catalog::canonicalID(std::string(name)), id) << name;
    EXPECT_FALSE(Catalog::spec(std::nullopt));
    EXPECT_FALSE(Catalog::spec(std::string("")));
    // Fails whenever a row is added or removed, so the count must change with the catalog.
    EXPECT_EQ(Catalog::entries().size(), 21u);
}

TEST(AgentBrandCatalogTest, TintIsFnv1aIntoThePaletteAndMonogramsTakeInitials) {
    EXPECT_EQ(Catalog::tint(""), 0xC0762Bu);
    EXPECT_EQ(Catalog::tint("kilo"), 0x5B6CFFu);
    // Two words give their initials, also across a hyphen or colon, a single word gives its first
    // two characters, and a name of separators alone gives a question mark. The accented case adds
    // a combining mark that must stay with its letter and not count as the second character.
    const std::pair<const char*, const char*> monograms[] = {
        {"Claude Code", "CC"},
        {"OpenCode", "OP"},
        {"Pi", "PI"},
        {"Factory Droid", "FD"},
        {"", "?"},
        {" - _", "?"},
        {"x", "X"},
        {"my-bot", "MB"},
        {"é\u0301clair", "É\u0301C"},
        {"agent:two", "AT"},
    };
    for (const auto& [name, monogram] : monograms)
        EXPECT_EQ(Catalog::monogram(name), monogram) << name;
}

TEST(AgentBrandCatalogTest, ResolveKnownCustomAndOtherAgents) {
    const auto codex = Catalog::resolve(std::string("codex"), std::string("whatever"));
    EXPECT_EQ(codex.displayName, "Codex");
    EXPECT_EQ(codex.tintHex, 0x10A37Fu);
    EXPECT_EQ(codex.monogram, "CO");
    EXPECT_EQ(codex.assetName, "AgentLogoColor-codex");
    EXPECT_EQ(codex.assetNameForSize(16), "AgentLogoColor-codex");

    const auto kilo = Catalog::resolve(std::string("kilo"), std::nullopt);
    EXPECT_FALSE(kilo.hasLogo());
    EXPECT_EQ(kilo.tintHex, 0x5B6CFFu);
    // By the one-word rule above the id would give KI, so the monogram is not taken from the id.
    EXPECT_EQ(kilo.monogram, "KC");
    EXPECT_EQ(Catalog::resolve(std::string("dsh"), std::nullopt).assetName, "AgentLogoColor-deepseek");

    const std::string uuid = "custom:0b4c2f7e-3d2a-4c1b-9e8f-7a6b5c4d3e2f";
    struct Case {
        std::optional<std::string> label;
        const char* shown;
    };
    // The label is shown only if it is a real name: an absent one, the id's own UUID in capitals,
    // or one with the custom prefix gives the general name.
    const Case customs[] = {
        {std::string("My Bot"), "My Bot"},
        {std::nullopt, "Custom agent"},
        {std::string("0B4C2F7E-3D2A-4C1B-9E8F-7A6B5C4D3E2F"), "Custom agent"},
        {std::string("CUSTOM:thing"), "Custom agent"},
    };
    for (const auto& c : customs) {
        const auto brand = Catalog::resolve(uuid, c.label);
        EXPECT_EQ(brand.displayName, c.shown);
        EXPECT_TRUE(brand.isCustom);
        EXPECT_EQ(brand.id, uuid);
        EXPECT_EQ(brand.tintHex, Catalog::tint(uuid));
    }
    // The prefix matches in capitals and is stored in lower case. A readable name after it is
    // trimmed and beats the label.
    const auto named = Catalog::resolve(std::string("CUSTOM: Night Owl "), std::string("label"));
    EXPECT_EQ(named.id, "custom:Night Owl");
    EXPECT_EQ(named.displayName, "Night Owl");
    EXPECT_EQ(named.monogram, "NO");

    const auto none = Catalog::resolve(std::nullopt, std::nullopt);
    EXPECT_EQ(none.id, "zentrova");
    EXPECT_EQ(none.displayName, "Zentrova");
    EXPECT_EQ(none.monogram, "ZE");
    EXPECT_EQ(none.tintHex, Catalog::tint("Zentrova"));

    // The id is lower-cased and feeds the tint, while the display name keeps its capitals.
    const auto other = Catalog::resolve(std::string("Night-Crawler"), std::nullopt);
    EXPECT_EQ(other.id, "night-crawler");
    EXPECT_EQ(other.displayName, "Night-Crawler");
    EXPECT_EQ(other.monogram, "NC");
    EXPECT_EQ(other.tintHex, Catalog::tint("night-crawler"));
}

} // namespace
} // namespace zentrova::watch
