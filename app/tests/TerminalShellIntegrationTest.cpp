// Terminal sync's files in a temporary home: the rc block installed, refreshed and removed, the files
// the user owns kept as they were (text that is not UTF-8, links, modes), and the earlier product's
// integration turned into this one once.

#include "app/System/TerminalShellIntegration.hpp"

#include "app/Agents/ShellPathLine.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;
using Integration = TerminalShellIntegration;

namespace {

mode_t shellTestMode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::string shellTestRead(const fs::path& path) {
    return platform::Files::read(path).value_or("<missing>");
}

class TerminalShellIntegrationTest : public ::testing::Test {
protected:
    Integration make(std::optional<std::string> node = std::string("/opt/z/node")) const {
        return Integration{home.path(), std::move(node), "/opt/z/pelto/dist/index.mjs", std::nullopt};
    }
    zentrova::testing::TempDir home{"shell-home"};
};

TEST_F(TerminalShellIntegrationTest, InstallTwiceGivesOneBlockAndUninstallGivesTheUsersTextBack) {
    home.write(".zshrc", "export A=1");
    const auto integration = make();
    integration.install();
    integration.install();
    const auto zshrc = shellTestRead(home / ".zshrc");
    EXPECT_EQ(zshrc, "export A=1\n\n" + Integration::block());
    EXPECT_FALSE(fs::exists(home / ".bashrc")); // absent stays absent
    EXPECT_TRUE(integration.isInstalled());
    EXPECT_EQ(shellTestMode(integration.shimPath()), 0755u);
    EXPECT_EQ(shellTestRead(integration.shimPath()),
              Integration::shimScript("/opt/z/node", "/opt/z/pelto/dist/index.mjs", std::nullopt));

    integration.uninstall();
    EXPECT_EQ(shellTestRead(home / ".zshrc"), "export A=1\n");
    EXPECT_FALSE(fs::exists(integration.shimPath()));
    EXPECT_FALSE(fs::exists(home / ".zentrova/bin"));
    EXPECT_FALSE(integration.isInstalled());

    // A .zshrc created by the install holds only the block and goes again with it; a .bashrc that
    // exists gets the block too.
    fs::remove(home / ".zshrc");
    home.write(".bashrc", "# bash\n");
    integration.install();
    EXPECT_EQ(shellTestRead(home / ".zshrc"), Integration::block());
    EXPECT_EQ(shellTestRead(home / ".bashrc"), "# bash\n\n" + Integration::block());
    integration.uninstall();
    EXPECT_FALSE(fs::exists(home / ".zshrc"));
    EXPECT_EQ(shellTestRead(home / ".bashrc"), "# bash\n");

    EXPECT_THROW(make(std::nullopt).install(), Integration::IntegrationError);
    EXPECT_FALSE(fs::exists(integration.shimPath()));
}

TEST_F(TerminalShellIntegrationTest, TheUsersFilesKeepTheirBytesModesAndLinks) {
    const auto integration = make();
    // Not UTF-8: left untouched, and the error names the file; nothing else is written.
    const std::string latin1 = "export NAME=Jos\xe9\n";
    home.write(".zshrc", latin1);
    try {
        integration.install();
        ADD_FAILURE() << "installed over a file that is not text";
    } catch (const Integration::IntegrationError& error) {
        EXPECT_EQ(error.kind, Integration::IntegrationError::Kind::writeFailed);
        EXPECT_NE(error.detail.find((home / ".zshrc").string()), std::string::npos) << error.detail;
    }
    EXPECT_EQ(shellTestRead(home / ".zshrc"), latin1);
    EXPECT_FALSE(fs::exists(integration.shimPath()));

    // A 0644 .zshrc kept as a link into a dotfiles folder: written at the target, still 0644, the
    // link still a link.
    fs::remove(home / ".zshrc");
    const auto target = home.write("dotfiles/zshrc", "# mine\n");
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, home / ".zshrc");
    integration.install();
    EXPECT_TRUE(fs::is_symlink(home / ".zshrc"));
    EXPECT_EQ(shellTestRead(target), "# mine\n\n" + Integration::block());
    EXPECT_EQ(shellTestMode(target), 0644u);
    integration.uninstall();
    EXPECT_TRUE(fs::is_symlink(home / ".zshrc"));
    EXPECT_EQ(shellTestRead(target), "# mine\n");
    EXPECT_EQ(shellTestMode(target), 0644u);

    // The login profile's PATH line keeps the profile's mode too.
    const auto profile = home.write(".profile", "# profile\n");
    ::chmod(profile.c_str(), 0644);
    EXPECT_TRUE(
        ShellPathLine::appendToProfile("export PATH=/x:$PATH", "Codex", home.path().string(), "/bin/bash"));
    EXPECT_EQ(shellTestRead(profile), "# profile\n\n# Zentrova: Codex CLI\nexport PATH=/x:$PATH\n");
    EXPECT_EQ(shellTestMode(profile), 0644u);
}

TEST_F(TerminalShellIntegrationTest, ADamagedBlockIsLeftAsItIsAndACompleteOneIsRefreshed) {
    const auto integration = make();
    integration.install();
    // The user deleted the end marker: refresh and uninstall change nothing.
    const std::string damaged = std::string("# top\n") + Integration::beginMarker + "\nclaude() { :; }\n";
    home.write(".zshrc", damaged);
    integration.refreshShimIfInstalled();
    EXPECT_EQ(shellTestRead(home / ".zshrc"), damaged);
    integration.uninstall();
    EXPECT_EQ(shellTestRead(home / ".zshrc"), damaged);

    // An old block is brought up to date, and so is the shim with the new runtime path.
    const std::string stale = std::string("# top\n\n") + Integration::beginMarker + "\nold body\n" +
                              Integration::endMarker + "\n# after\n";
    home.write(".zshrc", stale);
    integration.writeShim("/old/node");
    const auto updated = Integration{home.path(), std::string("/new/node"), "/e.mjs", home / "data"};
    updated.refreshShimIfInstalled();
    EXPECT_EQ(shellTestRead(home / ".zshrc"), "# top\n\n" + Integration::block() + "# after\n");
    EXPECT_EQ(shellTestRead(updated.shimPath()),
              Integration::shimScript("/new/node", "/e.mjs", (home / "data").string()));
}

TEST(TerminalShellIntegrationTextTest, BlockReplacementAndRemoval) {
    const std::string b = Integration::block();
    const std::string begin = Integration::beginMarker;
    const std::string end = Integration::endMarker;
    struct Case {
        std::string text;
        std::optional<std::string> replaced;
        std::string removed;
    };
    const std::vector<Case> cases{
        {"no block\n", std::nullopt, "no block\n"},
        {b, "NEW\n", ""},
        {"\n" + b, "\nNEW\n", ""},
        {"a\n\n" + b + "z\n", "a\n\nNEW\nz\n", "a\nz\n"},
        {"a\n" + b, "a\nNEW\n", "a\n"},
        {"a\n  " + begin + "\nx\n" + end, "a\nNEW\n", "a\n"},
        {"a\n" + begin + "\nno end\n", std::nullopt, "a\n" + begin + "\nno end\n"},
        {end + "\n" + begin + "\n", std::nullopt, end + "\n" + begin + "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Integration::replacingManagedBlock(c.text, "NEW\n"), c.replaced) << c.text;
        EXPECT_EQ(Integration::removingBlock(c.text), c.removed) << c.text;
    }
    EXPECT_EQ(Integration::singleQuoted("/a b/it's"), "'/a b/it'\\''s'");
    EXPECT_TRUE(Integration::isGeneratedShim(Integration::shimScript("/n", "/e", std::nullopt)));
    EXPECT_FALSE(Integration::isGeneratedShim("#!/bin/sh\n# my own claude wrapper\nKX_NODE=1\n"));
}

TEST_F(TerminalShellIntegrationTest, TheEarlierIntegrationIsTurnedIntoThisOneOnce) {
    const std::string oldBlock = std::string(Integration::oldBeginMarker) +
                                 "\nclaude() { \"$HOME/.brightkeel/bin/claude-brightkeel\" \"$@\"; }\n" +
                                 Integration::oldEndMarker + "\n";
    const std::string generatedOldShim =
        "#!/bin/sh\n# Managed by Brightkeel. Removed again when the option is switched off.\nKX_NODE='/x'\n";
    const auto now = std::chrono::system_clock::from_time_t(1735787045); // 2025-01-02T03:04:05Z
    const std::string stamp = "20250102T030405Z";
    struct Case {
        std::string name;
        std::optional<std::string> zshrc;
        std::optional<std::string> bashrc;
        std::optional<std::string> oldShim;
        std::optional<std::string> existingBackup; // .zshrc's backup already there
        std::optional<std::string> node;
        Integration::ShellMigrationReport report;
        std::optional<std::string> zshrcAfter;
        bool shimWritten;
        bool oldShimAfter;
    };
    const auto current = [&](const std::string& before, const std::string& after) {
        return before + Integration::block() + after;
    };
    const std::vector<Case> cases{
        {"the old block among user lines",
         "# a\n" + oldBlock + "# b\n",
         std::nullopt,
         generatedOldShim,
         std::nullopt,
         "/n",
         {{".zshrc"}, {".zshrc.pre-zentrova-" + stamp}, true, std::nullopt, true},
         current("# a\n", "# b\n"),
         true,
         false},
        {"an old begin marker without its end",
         std::nullopt,
         std::string(Integration::oldBeginMarker) + "\nclaude() {}\n",
         std::nullopt,
         std::nullopt,
         "/n",
         {{}, {}, false, "an rc file could not be rewritten", false},
         std::nullopt,
         true,
         false},
        {"a current block that still calls the old shim",
         std::string(Integration::beginMarker) + "\n~/.brightkeel/bin/claude-brightkeel\n" +
             Integration::endMarker + "\n",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "/n",
         {{".zshrc"}, {".zshrc.pre-zentrova-" + stamp}, false, std::nullopt, true},
         current("", ""),
         true,
         false},
        {"only a generated old shim",
         std::nullopt,
         std::nullopt,
         generatedOldShim,
         std::nullopt,
         "/n",
         {{}, {}, true, std::nullopt, true},
         std::nullopt,
         false,
         false},
        {"the user's own script at the old shim's path",
         std::nullopt,
         std::nullopt,
         "#!/bin/sh\necho mine\n",
         std::nullopt,
         "/n",
         {{}, {}, false, "not a shim generated by Zentrova", true},
         std::nullopt,
         false,
         true},
        {"no runtime",
         "# a\n" + oldBlock,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{}, {}, false, "no bundled runtime", false},
         "# a\n" + oldBlock,
         false,
         false},
        {"a backup with the same text",
         "# a\n" + oldBlock,
         std::nullopt,
         std::nullopt,
         "# a\n" + oldBlock,
         "/n",
         {{".zshrc"}, {".zshrc.pre-zentrova-" + stamp}, false, std::nullopt, true},
         current("# a\n", ""),
         true,
         false},
        {"a backup with another text",
         "# a\n" + oldBlock,
         std::nullopt,
         std::nullopt,
         "other",
         "/n",
         {{}, {}, false, "an rc file could not be rewritten", false},
         "# a\n" + oldBlock,
         true,
         false},
        {"nothing at all",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "/n",
         {{}, {}, false, std::nullopt, true},
         std::nullopt,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zentrova::testing::TempDir caseHome("shell-migration");
        if (c.zshrc)
            caseHome.write(".zshrc", *c.zshrc);
        if (c.bashrc)
            caseHome.write(".bashrc", *c.bashrc);
        if (c.oldShim)
            caseHome.write(".brightkeel/bin/claude-brightkeel", *c.oldShim);
        if (c.existingBackup)
            caseHome.write(".zshrc.pre-zentrova-" + stamp, *c.existingBackup);
        const Integration integration{caseHome.path(), c.node, "/e.mjs", std::nullopt};
        platform::InMemoryDefaultsStore defaults;
        const auto report = integration.migrateOldInstallOnce(defaults, now);
        EXPECT_EQ(report.rewrittenFiles, c.report.rewrittenFiles);
        EXPECT_EQ(report.backupFiles, c.report.backupFiles);
        EXPECT_EQ(report.removedOldShim, c.report.removedOldShim);
        EXPECT_EQ(report.problem, c.report.problem);
        EXPECT_EQ(report.finished, c.report.finished);
        EXPECT_EQ(defaults.boolValue(Integration::migrationDoneKey), c.report.finished);
        if (c.zshrcAfter) {
            EXPECT_EQ(shellTestRead(caseHome / ".zshrc"), *c.zshrcAfter);
        }
        if (!report.backupFiles.empty() && c.zshrc) {
            EXPECT_EQ(shellTestRead(caseHome / report.backupFiles[0]), *c.zshrc);
        }
        EXPECT_EQ(fs::exists(caseHome / ".zentrova/bin/claude-zentrova"), c.shimWritten);
        EXPECT_EQ(fs::exists(caseHome / ".brightkeel/bin/claude-brightkeel"), c.oldShimAfter);
        // A finished run never runs again.
        if (report.finished) {
            caseHome.write(".zshrc", "# a\n" + oldBlock);
            const auto again = integration.migrateOldInstallOnce(defaults, now);
            EXPECT_TRUE(again.finished);
            EXPECT_TRUE(again.rewrittenFiles.empty());
        }
    }
}

} // namespace

// MARK: - The shim in real bash and zsh panes

namespace {

/// A stand-in runtime: answers --version as the home's "node-mode" file says (a version, a hang,
/// junk) and otherwise prints what it was asked to run.
const char* const shimTestFakeNode = R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then
  case "$(cat "$HOME/node-mode" 2>/dev/null)" in
    hangs) exec sleep 30 ;;
    junk) echo "not a version"; exit 0 ;;
    *) echo "v22.12.0"; exit 0 ;;
  esac
fi
shift 3
echo "FAKE-RUNTIME[$ZENTROVA_HOME_DIR] $*"
)sh";

class ShellShimPaneTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        bin = home / "bin";
        zentrova::testing::TmuxServer::installFakeAgent(bin, "claude");
        node = home / "it's runtime" / "node"; // a quote in the path
        home.write("it's runtime/node", shimTestFakeNode);
        ::chmod(node.c_str(), 0755);
        home.write("runtime/index.mjs", "// entry\n");
        home.write(".zentrova/access.key", "{}");
        home.write(".bashrc", "PS1='$ '\n");
        home.write(".zshrc", "PS1='$ '\n");
        const TerminalShellIntegration integration{home.path(), node.string(),
                                                   (home / "runtime/index.mjs").string(), std::nullopt};
        integration.install();
        const std::string path = bin.string() + ":/usr/local/bin:/usr/bin:/bin";
        pane = tmux.start(GetParam() + " -i",
                          {{"HOME", home.path().string()},
                           {"ZDOTDIR", home.path().string()},
                           {"PATH", path},
                           {"ZENTROVA_PLAIN", ""},
                           {"ZENTROVA_HOME_DIR", ""}},
                          home.path(), 200, 40);
        run("true");
    }

    void type(const std::string& keys) {
        tmux.run({"send-keys", "-t", pane.id, "-l", "--", keys});
        tmux.run({"send-keys", "-t", pane.id, "Enter"});
    }
    /// Waits for `marker` on the screen; the screen then.
    std::string settled(const std::string& marker,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return tmux.waitFor(
            pane.id, [&](const std::string& screen) { return screen.find(marker) != std::string::npos; },
            limit);
    }
    /// Types `command` followed by an echo of a marker (written so that the typed line does not show
    /// it) and the exit status, and waits for the marker.
    std::string run(const std::string& command, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        ++round;
        const auto id = std::to_string(round);
        tmux.run({"send-keys", "-t", pane.id, "clear", "Enter"});
        type(command + "; echo \"=END=$((" + id + "))=$?\"");
        return settled("=END=" + id + "=", limit);
    }
    std::string lastLogLine() {
        const auto text = platform::Files::read(home / ".zentrova/logs/terminal-fallback.log").value_or("");
        if (text.empty())
            return "";
        const auto end = text.size() - 1;
        const auto start = text.rfind('\n', end - 1);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end - (start == std::string::npos ? 0 : start + 1));
    }

    zentrova::testing::TempDir home{"shim-pane"};
    zentrova::testing::TmuxServer tmux;
    zentrova::testing::TmuxServer::Pane pane;
    fs::path bin;
    fs::path node;
    int round = 0;
};

TEST_P(ShellShimPaneTest, EachKindOfCallReachesTheRuntimeOrPlainClaudeWithItsReason) {
    struct Case {
        std::string command;
        std::string reason; // empty: through the runtime
        bool notice;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"claude mcp list", "subcommand", false, "argv=claude mcp [redacted]"},
        {"claude --model opus mcp list", "subcommand", false,
         "argv=claude --model [redacted] mcp [redacted]"},
        {"claude --help", "non-interactive-flag", false, "argv=claude --help"},
        {"echo hi | claude 'do X'", "non-interactive", false, "argv=claude [redacted]"},
        {"ZENTROVA_PLAIN=1 claude", "opt-out", false, "argv=claude"},
        {"claude 'do X'", "", false, ""},
        {"claude --resume 0b6a", "", false, ""},
        {"claude -- --help", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetParam() + ": " + c.command);
        const auto before = lastLogLine();
        if (c.reason.empty()) {
            const auto screen = run(c.command);
            EXPECT_NE(screen.find("FAKE-RUNTIME[] claude"), std::string::npos) << screen;
            EXPECT_EQ(lastLogLine(), before);
            continue;
        }
        // Plain claude: the fake agent's screen, left with /exit (a pipe's end of input ends it by itself).
        ++round;
        const auto id = std::to_string(round);
        tmux.run({"send-keys", "-t", pane.id, "clear", "Enter"});
        type(c.command + "; echo \"=END=$((" + id + "))=\"");
        const auto screen = tmux.waitFor(pane.id, [&](const std::string& s) {
            return s.find("Ready when you are.") != std::string::npos ||
                   s.find("=END=" + id + "=") != std::string::npos;
        });
        EXPECT_EQ(screen.find("Zentrova: using plain claude"), std::string::npos) << screen;
        if (screen.find("=END=" + id + "=") == std::string::npos) {
            type("/exit");
            settled("=END=" + id + "=");
        }
        const auto line = lastLogLine();
        EXPECT_NE(line.find(" reason=" + c.reason + " "), std::string::npos) << line;
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    }
}

TEST_P(ShellShimPaneTest, AnUnusableRuntimeFallsBackWithANoticeAndASlowOneStillWraps) {
    // Not paired: plain claude with a notice.
    fs::remove(home / ".zentrova/access.key");
    ++round;
    tmux.run({"send-keys", "-t", pane.id, "clear", "Enter"});
    // The notice goes to the terminal's error stream before claude draws over it: kept in a file here.
    type("claude 'do X' 2>notice.txt");
    auto screen = tmux.waitFor(
        pane.id, [](const std::string& s) { return s.find("Ready when you are.") != std::string::npos; });
    EXPECT_EQ(shellTestRead(home / "notice.txt"),
              "Zentrova: using plain claude (unpaired); see ~/.zentrova/logs/terminal-fallback.log.\n");
    type("/exit");
    tmux.waitFor(pane.id, [](const std::string& s) {
        return s.find("Resume this session with:") != std::string::npos;
    });
    EXPECT_NE(lastLogLine().find(" reason=unpaired "), std::string::npos);
    home.write(".zentrova/access.key", "{}");

    // A runtime that answers junk: node-probe-failed.
    home.write("node-mode", "junk");
    tmux.run({"send-keys", "-t", pane.id, "clear", "Enter"});
    type("claude 'do X' 2>notice.txt");
    screen = tmux.waitFor(
        pane.id, [](const std::string& s) { return s.find("Ready when you are.") != std::string::npos; });
    EXPECT_EQ(
        shellTestRead(home / "notice.txt"),
        "Zentrova: using plain claude (node-probe-failed); see ~/.zentrova/logs/terminal-fallback.log.\n");
    type("/exit");
    tmux.waitFor(pane.id, [](const std::string& s) {
        return s.find("Resume this session with:") != std::string::npos;
    });

    // A runtime that hangs on --version: after 5 s the run still goes through it.
    home.write("node-mode", "hangs");
    const auto started = std::chrono::steady_clock::now();
    screen = run("claude 'do X'", std::chrono::seconds(30));
    EXPECT_NE(screen.find("FAKE-RUNTIME[] claude do X"), std::string::npos) << screen;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));

    // An interrupt during that probe ends the shim with 130.
    ++round;
    const auto id = std::to_string(round);
    tmux.run({"send-keys", "-t", pane.id, "clear", "Enter"});
    type("claude 'do X'");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tmux.run({"send-keys", "-t", pane.id, "C-c"});
    // The interrupt ends the whole command line, so the status is asked for on the next one.
    type("echo \"=END=$((" + id + "))=$?\"");
    screen = settled("=END=" + id + "=");
    EXPECT_NE(screen.find("=END=" + id + "=130"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("FAKE-RUNTIME"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellShimPaneTest, ::testing::Values("bash", "zsh"));

TEST(ShellShimLogTest, TheFallbackLogRedactsArgumentsCapsThemAndRotates) {
    zentrova::testing::TempDir home("shim-log");
    const TerminalShellIntegration integration{home.path(), std::string("/none/node"), "/none/entry",
                                               std::nullopt};
    integration.writeShim("/none/node");
    std::string args;
    for (int i = 0; i < 40; ++i)
        args += i == 0 ? " --model" : " word" + std::to_string(i);
    home.write(".zentrova/logs/terminal-fallback.log", std::string(300000, 'x'));
    const auto command = "HOME='" + home.path().string() + "' /bin/sh '" + integration.shimPath().string() +
                         "'" + args + " </dev/null >/dev/null 2>&1";
    (void)std::system(command.c_str()); // plain claude is not on this PATH: only the log line counts
    const auto rotated = platform::Files::read(home / ".zentrova/logs/terminal-fallback.log.1");
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->size(), 300000u);
    const auto line = platform::Files::read(home / ".zentrova/logs/terminal-fallback.log").value_or("");
    std::string expected = " reason=non-interactive argv=claude --model";
    for (int i = 2; i <= 32; ++i)
        expected += " [redacted]";
    expected += " [...]\n";
    ASSERT_GE(line.size(), 20u);
    EXPECT_EQ(line.substr(20), expected);
    EXPECT_EQ(line[19], 'Z');
}

} // namespace
