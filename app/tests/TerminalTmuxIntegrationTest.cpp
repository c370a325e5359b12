// Live: a real tmux server on a private socket with the fake agent installed as an agent command in a
// pane. Covers the process probe, the foreground rule, the tmux caret probe and the tmux adapter.

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Hosts/TmuxAdapter.hpp"
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"
#include "app/Screen/TerminalCursorAnalysis.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/process/ProcessTable.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::TempDir;
using zentrova::testing::TmuxServer;
using State = kit::TerminalInjectState;

// A file that does not exist yet reads as an empty string, which lets callers poll for one that
// another process has still to write.
std::string tmuxReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

/// A pane with an interactive shell whose PATH starts with a folder holding the fake agent as `name`.
struct AgentPane {
    // The order of the members matters: project and journal are built from folder, and destruction
    // runs in reverse, so the server goes before the folder its pane works in.
    TempDir folder{"tmuxlive"};
    // Symbolic links in the temporary path are resolved here because a test compares this string
    // with the working directory reported for the running process.
    fs::path project = fs::canonical(folder.path()) / "project";
    fs::path journal = folder / "journal";
    TmuxServer server;
    TmuxServer::Pane pane;

    // Starts the shell, waits for its prompt and types the agent's name. It returns without
    // waiting for the agent to come up, so a test that needs the agent's screen must first wait
    // for text that the agent draws.
    explicit AgentPane(const std::string& name = "claude") {
        fs::create_directories(project);
        TmuxServer::installFakeAgent(folder / "bin", name);
        std::string path = (folder / "bin").string() + ":/usr/bin:/bin";
        // With exec, bash takes over the pane's process instead of running as a child, so pane.pid
        // is the shell itself and one process is left on the terminal once the agent ends.
        // Skipping the startup files keeps them from replacing PATH or PS1.
        pane = server.start(
            "exec /bin/bash --norc --noprofile -i",
            {{"PATH", path}, {"PS1", "shell$ "}, {"ZENTROVA_FAKEAGENT_JOURNAL", journal.string()}}, project,
            80, 24);
        server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
        // The -l flag sends the name as literal text; Enter goes separately without it, because
        // there it must be read as a key name.
        server.run({"send-keys", "-t", pane.id, "-l", name});
        server.run({"send-keys", "-t", pane.id, "Enter"});
    }

    // Turns /dev/pts/3 into pts/3, the form in which the probe reports and accepts terminals. The
    // path must begin with /dev/, since the prefix is cut by length alone.
    std::string shortTTY() const { return pane.tty.substr(std::string("/dev/").size()); }
    std::shared_ptr<SystemTmuxRunner> runner() const {
        return std::make_shared<SystemTmuxRunner>(
            SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
    }
    std::string waitForText(const std::string& text) const {
        return server.waitFor(pane.id,
                              [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    State stateNow() const { return TerminalScreenClassifier::classify(server.capture(pane.id)).state; }
};

TEST(TerminalTmuxIntegrationTest, ProbeFindsTheAgentAndFollowsTheForeground) {
    AgentPane live;
    std::string screen = live.waitForText("? for shortcuts");
    EXPECT_EQ(TerminalScreenClassifier::classify(screen).state, State::idle) << screen;

    SystemTerminalProcessProbe probe(testsupport::systemProcessListing());
    // The probe may also report agents running elsewhere on the machine, so the one in this pane
    // is picked by its terminal.
    std::optional<ClaudeTerminalProcess> found;
    for (const auto& process : probe.claudeProcesses())
        if (process.tty == live.shortTTY())
            found = process;
    ASSERT_TRUE(found) << live.shortTTY();
    EXPECT_EQ(found->cwd, live.project.string());
    EXPECT_TRUE(
        TerminalProcessParsing::foregroundIsClaude(probe.rows(live.shortTTY()), found->pid, false, false));

    live.server.run({"send-keys", "-t", live.pane.id, "-l", "/exit"});
    live.server.run({"send-keys", "-t", live.pane.id, "Enter"});
    live.waitForText("claude --resume");
    // The shell takes the terminal back once the agent has gone.
    std::vector<TTYProcessRow> rows;
    // The farewell text can show before the agent's process has gone, so the rows are polled for
    // up to 100 times 50 ms, about 5 seconds, until one is left.
    for (int i = 0; i < 100; ++i) {
        rows = probe.rows(live.shortTTY());
        if (rows.size() == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].stat, "+");
    EXPECT_EQ(rows[0].pid, live.pane.pid);
    // Neither pid passes: the agent's is no longer among the rows, and the shell's is in the
    // foreground but is not the agent.
    EXPECT_FALSE(TerminalProcessParsing::foregroundIsClaude(rows, found->pid, false, false));
    EXPECT_FALSE(TerminalProcessParsing::foregroundIsClaude(rows, live.pane.pid, false, false));
}

TEST(TerminalTmuxIntegrationTest, CursorProbeReadsTheCaretInTheBox) {
    AgentPane live;
    std::string screen = live.waitForText("? for shortcuts");
    TmuxCursorProbe probe(live.runner());

    // The empty box: the caret is at its end (its text start reads as nothing: there is no text).
    auto reading = probe.reading(screen, {});
    ASSERT_TRUE(reading) << screen;
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxTextStart(*reading), std::nullopt);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(*reading), true);

    // A draft with wide characters: the caret behind them is at the end of the box.
    TmuxAdapter adapter(live.runner());
    ASSERT_EQ(adapter.run(TerminalHostRequest::keys(live.pane.tty, "fix \u4F60\u597D")),
              TerminalHostAnswer::sent());
    screen = live.waitForText("\u4F60\u597D");
    reading = probe.reading(screen, {});
    ASSERT_TRUE(reading) << screen;
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxTextStart(*reading), false);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(*reading), true);

    // Six steps left put it before the first character.
    std::string left;
    // The draft has six characters, four in "fix " and two wide ones. A left arrow moves by a
    // character, not a cell, so six are enough although the text fills eight cells.
    for (int i = 0; i < 6; ++i)
        left += "\x1b[D";
    ASSERT_EQ(adapter.run(TerminalHostRequest::keys(live.pane.tty, left)), TerminalHostAnswer::sent());
    std::pair<int, int> cell;
    // Moving the caret leaves the text unchanged, so there is nothing new to wait for on screen
    // and the cursor is polled instead. Column 2 is where the text starts, after the prompt sign
    // and a space in columns 0 and 1.
    for (int i = 0; i < 100 && (cell = live.server.cursor(live.pane.id)).first != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reading = probe.reading(live.server.capture(live.pane.id), {});
    ASSERT_TRUE(reading);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxTextStart(*reading), true);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(*reading), false);
}

TEST(TerminalTmuxIntegrationTest, AdapterReadsAndTypesIntoThePane) {
    AgentPane live;
    live.waitForText("? for shortcuts");
    auto runner = live.runner();
    TmuxAdapter adapter(runner);
    ASSERT_TRUE(adapter.isAvailable());

    std::string contents = adapter.run(TerminalHostRequest::contents(live.pane.tty)).text;
    EXPECT_EQ(TerminalScreenClassifier::classify(contents).state, State::idle) << contents;

    EXPECT_EQ(adapter.run(TerminalHostRequest::keys(live.pane.tty, "hello")), TerminalHostAnswer::sent());
    std::string screen = live.waitForText("\u276F hello");
    auto read = TerminalScreenClassifier::classify(screen);
    EXPECT_EQ(read.state, State::draft) << screen;
    EXPECT_EQ(read.draft, "hello");

    // Control-U clears "hello" first. The paste markers around the two lines keep the line feed as
    // part of the draft, so nothing is submitted yet.
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys(live.pane.tty, "\x15\x1b[200~one\ntwo\x1b[201~")),
              TerminalHostAnswer::sent());
    live.waitForText("  two");
    // Control-A is refused before anything is typed; the exact journal comparison at the end would
    // show the byte if it had got through.
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys(live.pane.tty, "\x01")), TerminalHostAnswer::badKeys());
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/999999")),
              TerminalHostAnswer::tabNotFound());
    // Unlike keys, send also submits: the journal ends in a carriage return that is not in the
    // text passed here.
    EXPECT_EQ(adapter.run(TerminalHostRequest::send(live.pane.tty, "\x15go")), TerminalHostAnswer::sent());
    live.waitForText("esc to interrupt");
    EXPECT_EQ(live.stateNow(), State::busy);

    // What reached the agent: typed text literally, Control-U, a bracketed paste with its line feed.
    std::string journal;
    // The journal is written by another process and may lag behind the screen, so it is read again
    // for up to about 2 seconds until the final return appears.
    for (int i = 0; i < 100 && journal.find("go\r") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        journal = tmuxReadFile(live.journal);
    }
    EXPECT_EQ(journal, "hello\x15\x1b[200~one\ntwo\x1b[201~\x15go\r");
}

TEST(TerminalTmuxIntegrationTest, AHungTmuxIsKilledAtItsTimeOut) {
    TempDir folder;
    fs::path pidFile = folder / "pid";
    // The script records its pid and then becomes sleep through exec, so the recorded pid is that
    // of the very process the runner has to kill. It ignores its arguments, so the socket name
    // passed below has no effect.
    fs::path fake = folder.write("tmux", "#!/bin/sh\necho $$ > " + pidFile.string() + "\nexec sleep 60\n");
    fs::permissions(fake, fs::perms::owner_all);
    // The default timeout is kept so that the next line can check it, which makes this test last
    // about five seconds.
    SystemTmuxRunner runner({SystemTmuxRunner::Options{}.timeout, fake.string(), folder.path().string()});
    EXPECT_EQ(runner.timeout(), std::chrono::seconds(5));
    try {
        runner.run("/s", {"list-panes"}, std::nullopt);
        FAIL() << "the hung run returned";
    } catch (const TerminalScriptError& error) {
        // 15 is the number of SIGTERM, the signal that ended the child.
        EXPECT_EQ(error, TerminalScriptError::failed("tmux exit 15"));
    }
    int pid = std::stoi(tmuxReadFile(pidFile));
    // Checked once without waiting, so the child must already be gone from the process table when
    // run throws.
    EXPECT_FALSE(platform::ProcessTable::entry(pid)) << "the hung child still runs";
}

TEST(TerminalTmuxIntegrationTest, StandardInputReachesTmux) {
    AgentPane live;
    auto runner = live.runner();
    ASSERT_EQ(runner->sockets(), std::vector<std::string>{live.server.socket()});
    // The final dash makes load-buffer read standard input. The text holds a multibyte character
    // and a line feed, and show-buffer must return both unchanged.
    runner->run(live.server.socket(), {"load-buffer", "-b", "probe", "-"}, std::string("caf\u00e9\nline"));
    EXPECT_EQ(runner->run(live.server.socket(), {"show-buffer", "-b", "probe"}, std::nullopt),
              "caf\u00e9\nline");
}

} // namespace
} // namespace zentrova::app
