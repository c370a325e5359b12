// The one-shot removal of the earlier application's send-to-phone registrations.

#include "app/Migration/LegacySendToPhoneCleanup.hpp"

#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/FakeCommandRunner.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using zentrova::app::LegacySendToPhoneCleanup;
namespace fs = std::filesystem;
namespace platform = zentrova::platform;

namespace {

// One entry is ours, recognised by its command path inside the application bundle; the other
// stands for an entry of a different program.
const std::string sendToPhoneOurEntry =
    R"({"mcpServers":{"brightkeel":{"command":"/Applications/Brightkeel.app/Contents/Resources/brightkeel-mcp"},)"
    R"("other":{"command":"x"}}})";

// The block sits between ordinary settings with a blank line before it. Cutting it must give the
// model line directly followed by [profiles.a], since that blank line goes as well.
std::string sendToPhoneCodexText() {
    return std::string("model = \"o3\"\n\n") + LegacySendToPhoneCleanup::blockBegin +
           "\n[mcp_servers.send_to_phone]\ncommand = \"x\"\n" + LegacySendToPhoneCleanup::blockEnd +
           "\n[profiles.a]\nkey = 1\n";
}

// Everything one cleanup touches, kept apart from the real user's: a temporary home, a recording
// runner, defaults in memory and a queue of its own. The defaults live as long as the world, so a
// second run on the same world sees the done flag left by the first.
struct SendToPhoneWorld {
    zentrova::testing::TempDir home{"send-to-phone"};
    std::shared_ptr<zentrova::testing::FakeCommandRunner> runner =
        std::make_shared<zentrova::testing::FakeCommandRunner>();
    platform::InMemoryDefaultsStore defaults;
    platform::MainQueue queue;

    // Without a folder, the configuration is read from .claude.json in the home folder; with one,
    // it is read from that folder, which is also handed to the child process.
    LegacySendToPhoneCleanup cleanup(std::optional<fs::path> claudeDirectory = std::nullopt) {
        LegacySendToPhoneCleanup::Environment environment;
        environment.home = home.path();
        environment.claudeConfigDirectory = std::move(claudeDirectory);
        environment.claudeExecutable = "/opt/bin/claude";
        return LegacySendToPhoneCleanup(environment, runner);
    }
    LegacySendToPhoneCleanup::Result run(const LegacySendToPhoneCleanup& cleanup) {
        LegacySendToPhoneCleanup::Result result;
        // Blocks until the coroutine has finished, so its references to the local result and to
        // the cleanup stay valid throughout.
        platform::runToCompletion(
            queue, [&]() -> platform::Async<void> { result = co_await cleanup.runOnce(defaults); });
        return result;
    }
};

} // namespace

TEST(LegacySendToPhoneCleanupTest, TheManagedBlockIsCutOnlyWhenComplete) {
    const std::string begin = LegacySendToPhoneCleanup::blockBegin;
    const std::string end = LegacySendToPhoneCleanup::blockEnd;
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> expected;
    };
    // No value means there was nothing to cut, which differs from an empty string: that is what
    // remains when the block was the whole text. In the fourth case the blank line, the block and
    // the line break after its end marker all go, so "a = 1" is followed directly by "b = 2".
    // Spaces and tabs around a marker are allowed, other text on its line is not, and one call
    // removes one block at most.
    const std::vector<Case> cases{
        {"no block", "a = 1\n", std::nullopt},
        {"a begin without its end", "a = 1\n" + begin + "\nx = 2\n", std::nullopt},
        {"an end before any begin is no block", end + "\na = 1\n", std::nullopt},
        {"the blank line before goes too", "a = 1\n\n" + begin + "\nx\n" + end + "\nb = 2\n",
         "a = 1\nb = 2\n"},
        {"markers indented with tabs and spaces", "a\n \t" + begin + " \nx\n\t" + end + "\t\nb", "a\nb"},
        {"at the very start", begin + "\n" + end + "\n", ""},
        {"only the first block", begin + "\n" + end + "\nk\n" + begin + "\n" + end,
         "k\n" + begin + "\n" + end},
        {"a marker with other text is no marker", "# x " + begin + "\n" + end + "\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LegacySendToPhoneCleanup::removingManagedBlock(c.text), c.expected);
    }
}

TEST(LegacySendToPhoneCleanupTest, OnlyTheEarlierApplicationsEntryIsOurs) {
    // The command must be a string that points into the application bundle; the same program name
    // under /usr/bin is not enough. The remaining cases have the wrong JSON shape at one level
    // each, from the command up to the top-level value, and must give false.
    const std::vector<std::pair<std::string, bool>> cases{
        {sendToPhoneOurEntry, true},
        {R"({"mcpServers":{"brightkeel":{"command":"/usr/bin/brightkeel-mcp"}}})", false},
        {R"({"mcpServers":{"brightkeel":{"command":["Brightkeel.app/Contents/Resources/brightkeel-mcp"]}}})",
         false},
        {R"({"mcpServers":{"brightkeel":"Brightkeel.app/Contents/Resources/brightkeel-mcp"}})", false},
        {R"({"mcpServers":[]})", false},
        {R"([1])", false},
    };
    for (const auto& [text, ours] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LegacySendToPhoneCleanup::isOurClaudeEntry(platform::Json::parse(text)), ours);
    }
}

TEST(LegacySendToPhoneCleanupTest, RemovesBothOnceKeepingModesAndTheChildsConfigurationFolder) {
    SendToPhoneWorld world;
    const fs::path claudeDirectory = world.home / "claude-config";
    world.home.write("claude-config/.claude.json", sendToPhoneOurEntry);
    const fs::path codex = world.home.write(".codex/config.toml", sendToPhoneCodexText());
    ::chmod(codex.c_str(), 0644);
    // Set beforehand so that their absence after the run proves a removal.
    for (const char* key : LegacySendToPhoneCleanup::obsoleteKeys)
        world.defaults.set(key, platform::DefaultsValue(true));
    ::setenv("CLAUDE_CODE_ENTRYPOINT", "cli", 1);
    ::setenv("CLAUDECODE", "1", 1);

    const auto cleanup = world.cleanup(claudeDirectory);
    // No .claude.json exists directly in the home folder here, so success also shows that the
    // entry was found in the configured folder.
    EXPECT_EQ(world.run(cleanup), (LegacySendToPhoneCleanup::Result{true, true}));
    ::unsetenv("CLAUDE_CODE_ENTRYPOINT");
    ::unsetenv("CLAUDECODE");

    ASSERT_EQ(world.runner->calls.size(), 1u);
    const auto& call = world.runner->calls[0];
    EXPECT_EQ(call.executable, "/opt/bin/claude");
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"mcp", "remove", "--scope", "user", "brightkeel"}));
    EXPECT_EQ(call.timeout, std::chrono::milliseconds(30000));
    ASSERT_TRUE(call.environment);
    EXPECT_EQ(call.environment->at("HOME"), world.home.path().string());
    EXPECT_EQ(call.environment->at("CLAUDE_CONFIG_DIR"), claudeDirectory.string());
    // Both variables were set in this process before the run, so their absence shows that they are
    // filtered out for the child. PATH is still passed on, so the environment is trimmed and not
    // emptied.
    EXPECT_FALSE(call.environment->count("CLAUDE_CODE_ENTRYPOINT"));
    EXPECT_FALSE(call.environment->count("CLAUDECODE"));
    EXPECT_TRUE(call.environment->count("PATH"));

    EXPECT_EQ(zentrova::testing::fileText(codex), "model = \"o3\"\n[profiles.a]\nkey = 1\n");
    // The file is rewritten without the block, and the rewrite must not change the permissions set
    // above.
    EXPECT_EQ(zentrova::testing::fileMode(codex), 0644u);
    for (const char* key : LegacySendToPhoneCleanup::obsoleteKeys)
        EXPECT_FALSE(world.defaults.value(key)) << key;
    EXPECT_TRUE(world.defaults.boolValue(LegacySendToPhoneCleanup::doneKey));

    // Done: a block written back is left alone and nothing runs.
    world.home.write(".codex/config.toml", sendToPhoneCodexText());
    EXPECT_EQ(world.run(cleanup), (LegacySendToPhoneCleanup::Result{false, false}));
    EXPECT_EQ(world.runner->calls.size(), 1u);
    EXPECT_EQ(zentrova::testing::fileText(codex), sendToPhoneCodexText());
}

TEST(LegacySendToPhoneCleanupTest, EachFailureIsFalseLeavesTheFilesAndStillSetsTheFlag) {
    // Each case makes both halves fail at once. The calls field tells whether the remove command
    // ran: 0 when no entry of ours could be found, 1 when the entry was ours and the command
    // itself then failed.
    struct Case {
        const char* what;
        std::string claudeJson;
        std::string codexText;
        platform::CommandOutcome outcome;
        std::size_t calls;
    };
    // The bytes 0xff and 0xfe cannot occur in UTF-8. The block before them is complete, so only
    // the encoding keeps the file from being changed.
    const std::string notUtf8 = sendToPhoneCodexText() + "\xff\xfe";
    // In the third case the exit code is 0 but the timeout flag is set, and that must still count
    // as a failure.
    const std::vector<Case> cases{
        {"another program's entry, no block",
         R"({"mcpServers":{"brightkeel":{"command":"/x"}}})",
         "a = 1\n",
         {0, "", "", false},
         0},
        {"the command fails, a block without its end",
         sendToPhoneOurEntry,
         std::string(LegacySendToPhoneCleanup::blockBegin) + "\n",
         {1, "", "", false},
         1},
        {"the command times out, a config that is not UTF-8",
         sendToPhoneOurEntry,
         notUtf8,
         {0, "", "", true},
         1},
        {"configuration that is not JSON", "{not json", "", {0, "", "", false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendToPhoneWorld world;
        world.home.write(".claude.json", c.claudeJson);
        const fs::path codex = world.home.write(".codex/config.toml", c.codexText);
        world.runner->respond = [&](const auto&) { return c.outcome; };
        ::setenv("CLAUDE_CONFIG_DIR", "/elsewhere", 1);
        // The CLAUDE_CONFIG_DIR of this process must have no influence: the entry in the home
        // folder is still found, as the single call in the second and third cases shows.
        EXPECT_EQ(world.run(world.cleanup()), (LegacySendToPhoneCleanup::Result{false, false}));
        ::unsetenv("CLAUDE_CONFIG_DIR");
        ASSERT_EQ(world.runner->calls.size(), c.calls);
        if (c.calls == 1) { // no configuration folder of its own: the child gets none either
            EXPECT_FALSE(world.runner->calls[0].environment->count("CLAUDE_CONFIG_DIR"));
        }
        EXPECT_EQ(zentrova::testing::fileText(codex), c.codexText);
        EXPECT_EQ(zentrova::testing::fileText(world.home / ".claude.json"), c.claudeJson);
        // The flag is set even though nothing was removed, so a failed cleanup is not tried again
        // on a later run.
        EXPECT_TRUE(world.defaults.boolValue(LegacySendToPhoneCleanup::doneKey));
    }
}
