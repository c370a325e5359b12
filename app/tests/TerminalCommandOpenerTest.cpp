// The one terminal launcher over a scripted tmux: where a window opens (a client's session, else a
// session of our own shown by an emulator) and that nothing opens where nobody would see it.

#include "app/System/TerminalCommandOpener.hpp"

#include "app/tests/InjectorTestSupport.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct Opener {
    std::shared_ptr<test::ScriptedTmux> tmux = std::make_shared<test::ScriptedTmux>();
    bool display = true;
    bool emulatorStarts = true;
    std::vector<Args> started;
    zentrova::testing::TempDir folder{"opener"};
    TerminalCommandOpener opener{options()};

    TerminalCommandOpener::Options options() {
        TerminalCommandOpener::Options o;
        o.tmux = tmux;
        o.socket = "/s/default";
        o.tmuxProgram = "/usr/bin/tmux";
        o.hasDisplay = [this] { return display; };
        o.start = [this](const Args& argv) {
            started.push_back(argv);
            return emulatorStarts;
        };
        o.temporaryRoot = folder.path();
        return o;
    }
    void noServer() { tmux->replies.push_back(TerminalScriptError::failed("tmux exit 1")); }
    /// The session name of our own session, from its new-session run.
    std::string ownSession() const {
        for (const auto& call : tmux->calls)
            if (call.front() == "new-session")
                return call.at(3);
        return {};
    }
};

TEST(TerminalCommandOpenerTest, OpensInTheSessionAClientShowsAndTypesTheLine) {
    Opener o;
    // A client shows the server: that is enough, with or without a desktop session.
    o.display = false;
    o.tmux->replies = {std::string("$2\n$0\n")};
    EXPECT_TRUE(o.opener.isRunning());
    o.tmux->calls.clear();
    o.tmux->replies = {std::string("$2\n$0\n"), std::string("/dev/pts/7\t%4\n"), std::string(),
                       std::string()};
    EXPECT_EQ(o.opener.open("cd '/p' && claude", "/p"), "/dev/pts/7");
    EXPECT_EQ(o.tmux->calls,
              (std::vector<Args>{
                  {"list-clients", "-F", "#{session_id}"},
                  {"new-window", "-d", "-t", "$2:", "-P", "-F", "#{pane_tty}\t#{pane_id}", "-c", "/p"},
                  {"send-keys", "-t", "%4", "-l", "--", "cd '/p' && claude"},
                  {"send-keys", "-t", "%4", "Enter"},
              }));
    EXPECT_TRUE(o.started.empty());
}

TEST(TerminalCommandOpenerTest, WithoutAClientAnEmulatorShowsASessionOfOurOwn) {
    Opener o;
    o.noServer();
    o.tmux->replies.push_back(std::string("/dev/pts/8\t%0\n"));
    o.tmux->replies.push_back(std::string());
    o.tmux->replies.push_back(std::string());
    EXPECT_EQ(o.opener.open("x", "/p"), "/dev/pts/8");
    const std::string name = o.ownSession();
    ASSERT_EQ(name.size(), std::string("zentrova-").size() + 8) << name;
    EXPECT_EQ(o.tmux->calls.at(1),
              (Args{"new-session", "-d", "-s", name, "-P", "-F", "#{pane_tty}\t#{pane_id}", "-c", "/p"}));
    EXPECT_EQ(o.started, (std::vector<Args>{{"x-terminal-emulator", "-e", "/usr/bin/tmux", "-S", "/s/default",
                                             "attach-session", "-t", "=" + name}}));
    EXPECT_EQ(o.tmux->calls.back(), (Args{"send-keys", "-t", "%0", "Enter"}));
}

TEST(TerminalCommandOpenerTest, NothingStaysOpenWhereNobodyWouldSeeIt) {
    // No server (or no client) and no desktop session: the launch says so and starts no session.
    Opener o;
    o.display = false;
    o.noServer();
    EXPECT_FALSE(o.opener.isRunning());
    o.noServer();
    try {
        o.opener.open("x", "/p");
        ADD_FAILURE() << "expected no visible terminal";
    } catch (const TerminalScriptError& error) {
        EXPECT_EQ(error.text, "no visible terminal: no tmux client and no desktop session");
    }
    for (const auto& call : o.tmux->calls)
        EXPECT_EQ(call.front(), "list-clients");

    // The emulator does not start: our session goes again and nothing is typed.
    Opener e;
    e.emulatorStarts = false;
    e.noServer();
    e.tmux->replies.push_back(std::string("/dev/pts/8\t%0\n"));
    e.tmux->replies.push_back(std::string());
    EXPECT_THROW(e.opener.open("x", "/p"), TerminalScriptError);
    EXPECT_EQ(e.tmux->calls.back(), (Args{"kill-session", "-t", "=" + e.ownSession()}));

    // The login script is removed when it could not be shown.
    Opener l;
    l.display = false;
    l.noServer();
    EXPECT_THROW(l.opener.open("true"), TerminalOpenError);
    EXPECT_FALSE(fs::exists(l.opener.lastScript().parent_path()));
}

TEST(TerminalCommandOpenerTest, TheLoginScriptRunsFocusedInItsWindow) {
    Opener o;
    o.tmux->replies = {std::string("$1\n"), std::string("/dev/pts/3\t%9\n")};
    o.opener.open("echo 'hi'");
    const fs::path script = o.opener.lastScript();
    EXPECT_EQ(zentrova::testing::fileMode(script), 0700u);
    EXPECT_EQ(zentrova::testing::fileMode(script.parent_path()), 0700u);
    EXPECT_EQ(o.tmux->calls.at(1), (Args{"new-window", "-t", "$1:", "-P", "-F", "#{pane_tty}\t#{pane_id}",
                                         "'" + script.string() + "'"}));
    EXPECT_EQ(TerminalCommandOpener::script("a\nb").rfind("#!/bin/sh\n", 0), 0u);
}

TEST(TerminalCommandOpenerTest, TheEmulatorRunsOnItsOwnAndAMissingOneSaysSo) {
    // The real start: the emulator (a script here) gets the attach command and runs detached.
    zentrova::testing::TempDir folder{"emulator"};
    const fs::path marker = folder / "attached";
    const fs::path emulator =
        folder.write("emulator", "#!/bin/sh\nprintf '%s ' \"$@\" > '" + marker.string() + "'\n");
    fs::permissions(emulator, fs::perms::owner_all);
    auto tmux = std::make_shared<test::ScriptedTmux>();
    TerminalCommandOpener::Options o;
    o.tmux = tmux;
    o.socket = "/s/default";
    o.tmuxProgram = "/usr/bin/tmux";
    o.terminalEmulator = emulator.string();
    o.hasDisplay = [] { return true; };
    TerminalCommandOpener opener(o);
    tmux->replies = {TerminalScriptError::failed("tmux exit 1"), std::string("/dev/pts/8\t%0\n"),
                     std::string(), std::string()};
    EXPECT_EQ(opener.open("x", "/p"), "/dev/pts/8");
    EXPECT_TRUE(
        zentrova::testing::eventually([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    const std::string name = tmux->calls.at(1).at(3);
    std::ifstream in(marker);
    const std::string arguments{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(arguments, "-e /usr/bin/tmux -S /s/default attach-session -t =" + name + " ");

    o.terminalEmulator = "zentrova-no-such-emulator";
    TerminalCommandOpener missing(o);
    tmux->calls.clear();
    tmux->replies = {TerminalScriptError::failed("tmux exit 1"), std::string("/dev/pts/8\t%0\n"),
                     std::string()};
    EXPECT_THROW(missing.open("x", "/p"), TerminalScriptError);
    EXPECT_EQ(tmux->calls.back().front(), "kill-session");
}

} // namespace
} // namespace zentrova::app
