/*
 * Builds small command trees in temporary folders and checks the names and descriptions that
 * discovery returns for them. The tests pass an agent name, a project folder and an optional home
 * folder, then narrow the result: customOnly strips the built-in entries and named picks one entry
 * to inspect. Each test creates its own folders, so no files carry over from one to the next.
 */
#include "app/Screen/TerminalSlashCommandDiscovery.hpp"

#include "kit/Inject/TerminalSlashCommandCatalog.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using Commands = std::vector<kit::TerminalSlashCommand>;

std::vector<kit::TerminalSlashCommand> customOnly(const Commands& all) {
    Commands out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const auto& c) { return c.isCustom; });
    return out;
}

// Returns the first match as a pointer into the given vector, or null. The pointer dies with that
// vector, so a result taken from a temporary may be compared within the same statement but not
// kept.
const kit::TerminalSlashCommand* named(const Commands& all, std::string_view name) {
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.name == name; });
    return it == all.end() ? nullptr : &*it;
}

TEST(TerminalSlashCommandDiscoveryTest, OtherAgentsGetTheirBuiltInsOnly) {
    testing::TempDir project("slash");
    // The custom command is there on purpose: if it were picked up for this agent, the list would
    // no longer equal the built-ins.
    project.write(".claude/commands/deploy.md", "x");
    EXPECT_EQ(TerminalSlashCommandDiscovery::commands("codex", project.path(), std::nullopt),
              kit::TerminalSlashCommandCatalog::builtIns(std::string("codex")));
}

TEST(TerminalSlashCommandDiscoveryTest, ReadsNamesAndDescriptionsFromTheTree) {
    testing::TempDir project("slash");
    project.write(".claude/commands/deploy.md", "---\ndescription: \"Ship it\"\n---\nbody\n");
    project.write(".claude/commands/plain.md", "no front matter\n");
    project.write(".claude/commands/blank.md", "---\r\nDescription:   ''\n---\n");
    project.write(".claude/commands/late.md", "---\ntitle: x\n---\ndescription: no\n");
    project.write(".claude/commands/long.md", "---\ndescription: " + std::string(300, 'w') + "\n---\n");
    project.write(".claude/commands/notes.txt", "x");
    project.write(".claude/commands/README.MD", "x");
    project.write(".claude/commands/.hidden.md", "x");
    // Folder names join the command name with colons, giving a:b:c:d. The next file lies one
    // folder deeper and is left out, as is the one whose folder name already holds a colon.
    project.write(".claude/commands/a/b/c/d.md", "x");
    project.write(".claude/commands/a/b/c/e/f.md", "x");
    project.write(".claude/commands/odd:dir/g.md", "x");
    project.write("elsewhere/linked.md", "---\ndescription: linked\n---\n");
    fs::create_symlink(project / "elsewhere/linked.md", project / ".claude/commands/link.md");
    fs::create_directory_symlink(project / "elsewhere", project / ".claude/commands/linkdir");

    Commands custom =
        customOnly(TerminalSlashCommandDiscovery::commands("claude", project.path(), std::nullopt));
    std::vector<std::string> names;
    for (const auto& c : custom)
        names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a:b:c:d", "blank", "deploy", "late", "long", "plain"}));
    // notes.txt was written under .claude/commands, not at the project root, so this path does not
    // exist and the call yields the fallback text.
    const std::string stock = TerminalSlashCommandDiscovery::description(project / "notes.txt");
    EXPECT_FALSE(stock.empty());
    EXPECT_EQ(named(custom, "deploy")->description, "Ship it");
    EXPECT_EQ(named(custom, "plain")->description, stock);
    EXPECT_EQ(named(custom, "blank")->description, stock);
    EXPECT_EQ(named(custom, "late")->description, stock);
    EXPECT_EQ(named(custom, "long")->description, std::string(240, 'w'));
}

TEST(TerminalSlashCommandDiscoveryTest, ProjectCommandsReplaceUserCommandsAndTheCountIsBounded) {
    testing::TempDir home("slash-home");
    testing::TempDir project("slash");
    home.write(".claude/commands/review.md", "---\ndescription: mine\n---\n");
    home.write(".claude/commands/solo.md", "---\ndescription: solo\n---\n");
    project.write(".claude/commands/review.md", "---\ndescription: team\n---\n");
    Commands all = TerminalSlashCommandDiscovery::commands("claude", project.path(), home.path());
    EXPECT_EQ(named(all, "review")->description, "team");
    // Built-ins are in this list too, so the flag shows that the entry found first came from a
    // file.
    EXPECT_TRUE(named(all, "review")->isCustom);
    EXPECT_EQ(named(all, "solo")->description, "solo");
    // Without a home directory the user's commands are not read.
    EXPECT_EQ(named(TerminalSlashCommandDiscovery::commands("claude", project.path(), std::nullopt), "solo"),
              nullptr);

    testing::TempDir many("slash-many");
    // Zero padding makes name order equal number order, so a cut at 100 in name order keeps cmd000
    // to cmd099.
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cmd%03d.md", i);
        many.write(std::string(".claude/commands/") + name, "x");
    }
    Commands found = customOnly(TerminalSlashCommandDiscovery::commands("claude", many.path(), std::nullopt));
    ASSERT_EQ(found.size(), 100u);
    EXPECT_NE(named(found, "cmd099"), nullptr);
    EXPECT_EQ(named(found, "cmd100"), nullptr);
}

} // namespace
} // namespace zentrova::app
