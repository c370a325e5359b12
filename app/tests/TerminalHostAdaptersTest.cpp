#include "app/Inject/Hosts/NoTmux.hpp"
#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TerminalHostApp.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Hosts/TmuxAdapter.hpp"
#include "app/Inject/Hosts/TmuxPayload.hpp"
#include "app/Inject/Mac/ITermAdapter.hpp"
#include "app/Inject/Mac/TerminalAppAdapter.hpp"
#include "app/tests/ScriptedAppleScriptRunner.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace zentrova::app {
namespace {

using Steps = std::vector<TmuxStep>;
using Args = std::vector<std::string>;

TmuxStep L(std::string t) {
    return TmuxStep::literal(std::move(t));
}
TmuxStep K(std::string t) {
    return TmuxStep::key(std::move(t));
}
TmuxStep HostP(std::string t) {
    return TmuxStep::paste(std::move(t));
}

TEST(TmuxPayloadTest, TurnsTextIntoSteps) {
    struct Case {
        std::string text;
        bool appendReturn;
        std::optional<Steps> steps;
    };
    const std::vector<Case> cases{
        {"ab\ncd", false, Steps{L("ab"), K("Enter"), L("cd")}},
        {"ab\ncd", true, Steps{L("ab"), K("Enter"), L("cd"), K("Enter")}},
        {"", false, Steps{}},
        {"", true, Steps{K("Enter")}},
        {"\x1b[200~x\ny\x1b[201~", false, Steps{HostP("x\ny")}},
        {"a\x1b[200~\x1b[201~b", false, Steps{L("a"), HostP(""), L("b")}},
        {"\x1b[200~x", false, std::nullopt},
        {"x\x1b[201~", false, std::nullopt},
        {"\x1b[3~\x1b[A\x1b[B\x1b[C\x1b[D", false, Steps{K("DC"), K("Up"), K("Down"), K("Right"), K("Left")}},
        {"\x1bx", false, Steps{K("Escape"), L("x")}},
        {"a\x1b", false, Steps{L("a"), K("Escape")}},
        {"\x03\x05\t\r\x0b\x15\x7f", false,
         Steps{K("C-c"), K("C-e"), K("Tab"), K("Enter"), K("C-k"), K("C-u"), K("BSpace")}},
        {"a\x01", false, std::nullopt},
        {"\u4F60\u597D \U0001F600", true, Steps{L("\u4F60\u597D \U0001F600"), K("Enter")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TmuxPayload::steps(c.text, c.appendReturn), c.steps) << c.text;
}

// A tmux runner that answers "list-panes" and a lone "display-message" (a pane's tty) from its
// listings per socket, counting them, and records every other run.
class RecordingTmux final : public TmuxCommandRunning {
public:
    std::vector<std::string> socketList{"/s/a", "/s/b"};
    std::map<std::string, std::string> listings;
    std::string capture = "screen text";
    std::optional<std::size_t> failAtRun;
    struct Call {
        std::string socket;
        Args arguments;
        std::optional<std::string> input;
        friend bool operator==(const Call&, const Call&) = default;
    };
    mutable std::vector<Call> calls;
    mutable int listed = 0;
    mutable int checked = 0;

    std::vector<std::string> sockets() const override { return socketList; }
    std::string run(const std::string& socket, const Args& arguments,
                    const std::optional<std::string>& input) const override {
        if (arguments.front() == "list-panes") {
            ++listed;
            auto it = listings.find(socket);
            if (it == listings.end())
                throw TerminalScriptError::failed("tmux exit 1");
            return it->second;
        }
        if (arguments.front() == "display-message" && arguments.size() == 5) {
            ++checked;
            return ttyOf(socket, arguments[3]) + "\n";
        }
        calls.push_back({socket, arguments, input});
        if (failAtRun && calls.size() == *failAtRun)
            throw TerminalScriptError::failed("tmux exit 1");
        if (arguments.front() == "display-message")
            return ttyOf(socket, arguments[3]) + "\n" + capture;
        return "";
    }

private:
    // The tty a listing gives the pane; a pane no listing has fails as tmux does.
    std::string ttyOf(const std::string& socket, const std::string& pane) const {
        auto it = listings.find(socket);
        if (it != listings.end()) {
            std::istringstream lines(it->second);
            for (std::string line; std::getline(lines, line);)
                if (auto tab = line.find('\t'); tab != std::string::npos && line.substr(tab + 1) == pane)
                    return line.substr(0, tab);
        }
        throw TerminalScriptError::failed("tmux exit 1");
    }
};

TEST(TmuxAdapterTest, FindsThePaneOfADevice) {
    const std::string device = "/dev/pts/3";
    struct Case {
        std::string listing;
        std::optional<std::string> pane;
    };
    const std::vector<Case> cases{
        {"/dev/pts/3\t%12\n", "%12"},        {"/dev/pts/3\t%\n", std::nullopt},
        {"/dev/pts/3\t%1a\n", std::nullopt}, {"/dev/pts/3\t%1\textra\n", std::nullopt},
        {"/dev/pts/30\t%1\n", std::nullopt}, {"\n\n/dev/pts/9\t%1\n/dev/pts/3\t\t%4\n", "%4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TmuxAdapter::paneId(c.listing, device), c.pane) << c.listing;

    auto tmux = std::make_shared<RecordingTmux>();
    tmux->listings["/s/b"] = "/dev/pts/3\t%5\n";
    TmuxAdapter adapter(tmux);
    // The first socket fails and is skipped.
    EXPECT_EQ(adapter.pane(device), (TmuxAdapter::Pane{"/s/b", "%5"}));
    EXPECT_EQ(adapter.pane("/dev/pts/4"), std::nullopt);
}

TEST(TmuxAdapterTest, ReadsTypesAndAnswersItsReplyWords) {
    auto tmux = std::make_shared<RecordingTmux>();
    tmux->listings["/s/a"] = "/dev/pts/3\t%5\n";
    TmuxAdapter adapter(tmux);
    EXPECT_EQ(adapter.host(), TerminalHost::tmux);
    EXPECT_TRUE(adapter.isAvailable());

    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/9")), TerminalHostAnswer::tabNotFound());
    EXPECT_EQ(adapter.run(TerminalHostRequest::bounds("/dev/pts/3")), TerminalHostAnswer::badMode());
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "\x01")), TerminalHostAnswer::badKeys());
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "")), TerminalHostAnswer::sent());
    EXPECT_TRUE(tmux->calls.empty());

    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    EXPECT_EQ(adapter.run(TerminalHostRequest::send("/dev/pts/3", "hi;\x1b[200~a\nb\x1b[201~")),
              TerminalHostAnswer::sent());
    using Call = RecordingTmux::Call;
    const std::vector<Call> expected{
        {"/s/a",
         {"display-message", "-p", "-t", "%5", "#{pane_tty}", ";", "capture-pane", "-p", "-t", "%5"},
         std::nullopt},
        // tmux would take the final ";" for a command separator and drop it.
        {"/s/a", {"send-keys", "-t", "%5", "-l", "--", "hi\\;"}, std::nullopt},
        {"/s/a",
         {"load-buffer", "-b", "kxsend", "-", ";", "paste-buffer", "-p", "-r", "-d", "-b", "kxsend", "-t",
          "%5"},
         "a\nb"},
        {"/s/a", {"send-keys", "-t", "%5", "Enter"}, std::nullopt},
    };
    EXPECT_EQ(tmux->calls, expected);

    // The first failing step ends the run with its error; the steps before it stay delivered.
    tmux->calls.clear();
    tmux->failAtRun = 2;
    EXPECT_THROW(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "a\tb")), TerminalScriptError);
    EXPECT_EQ(tmux->calls.size(), 2u);

    tmux->socketList.clear();
    EXPECT_FALSE(adapter.isAvailable());
}

TEST(TmuxAdapterTest, RemembersThePaneUntilItIsGoneOrShowsAnotherTty) {
    auto tmux = std::make_shared<RecordingTmux>();
    tmux->listings["/s/a"] = "/dev/pts/3\t%5\n";
    TmuxAdapter adapter(tmux);
    const auto lastTarget = [&] {
        const auto& arguments = tmux->calls.back().arguments;
        return *(std::find(arguments.begin(), arguments.end(), "-t") + 1);
    };

    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "x")), TerminalHostAnswer::sent());
    // One listing; then the remembered pane proves its tty inside the capture, or just before typing.
    EXPECT_EQ(tmux->listed, 1);
    EXPECT_EQ(tmux->checked, 1);
    EXPECT_EQ(tmux->calls.size(), 3u);

    // The pane closed and a new one took its tty: the old pane fails, the servers are listed again.
    tmux->listings["/s/a"] = "/dev/pts/3\t%8\n";
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    EXPECT_EQ(lastTarget(), "%8");
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "y")), TerminalHostAnswer::sent());
    EXPECT_EQ(lastTarget(), "%8");

    // A restarted server gave the remembered pane's id to another tty: nothing is typed into it.
    const auto beforeRestart = tmux->calls.size();
    tmux->listings["/s/a"] = "/dev/pts/3\t%2\n/dev/pts/7\t%8\n";
    EXPECT_EQ(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "z")), TerminalHostAnswer::sent());
    EXPECT_EQ(lastTarget(), "%2");
    tmux->listings["/s/a"] = "/dev/pts/3\t%4\n/dev/pts/7\t%2\n";
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    EXPECT_EQ(lastTarget(), "%4");
    for (auto i = beforeRestart; i < tmux->calls.size(); ++i) {
        if (tmux->calls[i].arguments.front() == "send-keys") {
            EXPECT_NE(tmux->calls[i].arguments.at(2), "%8");
        }
    }

    // The tty is gone everywhere: the pane is not found and nothing is remembered for it.
    tmux->listings["/s/a"] = "/dev/pts/7\t%2\n";
    const auto listedBefore = tmux->listed;
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")), TerminalHostAnswer::tabNotFound());
    EXPECT_EQ(adapter.run(TerminalHostRequest::send("/dev/pts/3", "w")), TerminalHostAnswer::tabNotFound());
    EXPECT_EQ(tmux->listed, listedBefore + 4);

    // A typing step that fails forgets the pane, so the next command lists again.
    tmux->listings["/s/a"] = "/dev/pts/3\t%9\n";
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    tmux->failAtRun = tmux->calls.size() + 1;
    EXPECT_THROW(adapter.run(TerminalHostRequest::keys("/dev/pts/3", "q")), TerminalScriptError);
    tmux->failAtRun.reset();
    const auto listedAfterFailure = tmux->listed;
    EXPECT_EQ(adapter.run(TerminalHostRequest::contents("/dev/pts/3")),
              TerminalHostAnswer::screen("screen text"));
    EXPECT_EQ(tmux->listed, listedAfterFailure + 1);
}

class TerminalFakeProbe final : public TerminalProcessProbing {
public:
    bool iTermRunning = false;
    bool isTerminalAppRunning() const override { return false; }
    bool isITermRunning() const override { return iTermRunning; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override { return {}; }
    std::vector<TTYProcessRow> rows(std::string_view) const override { return {}; }
    std::optional<std::vector<ProcessTableRow>> processTable() const override { return std::nullopt; }
};

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(TerminalScriptAdaptersTest, RunTheirExactScriptsThroughTheRunner) {
    auto runner = std::make_shared<test::ScriptedAppleScriptRunner>();
    auto probe = std::make_shared<TerminalFakeProbe>();
    TerminalAppAdapter terminal(runner, probe);
    ITermAdapter iterm(runner, probe);

    const std::string& terminalScript = TerminalAppAdapter::script();
    EXPECT_EQ(lineCount(terminalScript), 28u);
    EXPECT_TRUE(terminalScript.starts_with("on run argv\n  set want to item 1 of argv\n"));
    EXPECT_TRUE(terminalScript.ends_with("  return \"TAB NOT FOUND\"\nend run"));
    EXPECT_NE(
        terminalScript.find("              return ((item 1 of b) as string) & \",\" & ((item 2 of b) as "
                            "string) & \",\" & ((item 3 of b) as string) & \",\" & ((item 4 of b) as "
                            "string)\n"),
        std::string::npos);
    EXPECT_NE(terminalScript.find("              do script (item 3 of argv) in tab i of window id wid\n"),
              std::string::npos);
    const std::string& itermScript = ITermAdapter::script();
    EXPECT_EQ(lineCount(itermScript), 26u);
    EXPECT_NE(itermScript.find("              write text (item 3 of argv) to s newline NO\n"),
              std::string::npos);
    EXPECT_NE(
        itermScript.find("  if application \"iTerm2\" is not running then return \"TERMINAL NOT RUNNING\"\n"),
        std::string::npos);

    EXPECT_EQ(terminal.run(TerminalHostRequest::keys("/dev/ttys003", "x")), TerminalHostAnswer::noRawKeys());
    EXPECT_TRUE(runner->calls.empty());

    runner->answer(std::string("TERMINAL NOT RUNNING"));
    EXPECT_EQ(terminal.run(TerminalHostRequest::contents("/dev/ttys003")),
              TerminalHostAnswer::terminalNotRunning());
    runner->answer(std::string("SENT"));
    EXPECT_EQ(iterm.run(TerminalHostRequest::keys("/dev/ttys003", "x")), TerminalHostAnswer::sent());
    runner->answer(TerminalScriptError::notAuthorized());
    EXPECT_THROW(iterm.run(TerminalHostRequest::contents("/dev/ttys003")), TerminalScriptError);
    ASSERT_EQ(runner->calls.size(), 3u);
    EXPECT_EQ(runner->calls[0].script, terminalScript);
    EXPECT_EQ(runner->calls[1].script, itermScript);
    EXPECT_EQ(runner->calls[1].arguments, (Args{"/dev/ttys003", "keys", "x"}));

    // Neither desktop terminal exists here, whatever the probe says; where they do, the first is
    // always available (its script answers when it does not run) and the second while it runs.
    EXPECT_FALSE(terminal.isAvailable());
    probe->iTermRunning = true;
    EXPECT_FALSE(iterm.isAvailable());
    EXPECT_TRUE(TerminalAppAdapter(runner, probe, true).isAvailable());
    EXPECT_TRUE(ITermAdapter(runner, probe, true).isAvailable());
    probe->iTermRunning = false;
    EXPECT_FALSE(ITermAdapter(runner, probe, true).isAvailable());
}

TEST(TmuxRunnersTest, NoTmuxAndAMissingBinaryFailWithNoTmux) {
    NoTmux none;
    EXPECT_TRUE(none.sockets().empty());
    try {
        none.run("/s", {"list-panes"}, std::nullopt);
        FAIL();
    } catch (const TerminalScriptError& error) {
        EXPECT_EQ(error, TerminalScriptError::failed("no tmux"));
    }

    testing::TempDir folder;
    folder.write("b", "");
    folder.write("a", "");
    SystemTmuxRunner missing({std::chrono::seconds(5), std::string(), folder.path().string()});
    EXPECT_TRUE(missing.sockets().empty());
    EXPECT_THROW(missing.run("/s", {"list-panes"}, std::nullopt), TerminalScriptError);
    SystemTmuxRunner listed({std::chrono::seconds(5), std::string("/bin/true"), folder.path().string()});
    EXPECT_EQ(listed.sockets(), (Args{(folder / "a").string(), (folder / "b").string()}));
    SystemTmuxRunner unreadable(
        {std::chrono::seconds(5), std::string("/bin/true"), (folder / "none").string()});
    EXPECT_TRUE(unreadable.sockets().empty());

    SystemTmuxRunner failing({std::chrono::seconds(5), std::string("/bin/false"), folder.path().string()});
    try {
        failing.run("/s", {"list-panes"}, std::nullopt);
        FAIL();
    } catch (const TerminalScriptError& error) {
        EXPECT_EQ(error, TerminalScriptError::failed("tmux exit 1"));
    }
}

TEST(TmuxRunnersTest, DefaultSocketFolderFollowsTmuxTmpdir) {
    const char* saved = std::getenv("TMUX_TMPDIR");
    std::string uid = std::to_string(::getuid());
    ::setenv("TMUX_TMPDIR", "/run/user/x/", 1);
    EXPECT_EQ(SystemTmuxRunner::defaultSocketDirectory(), "/run/user/x/tmux-" + uid);
    ::setenv("TMUX_TMPDIR", "relative", 1);
    EXPECT_EQ(SystemTmuxRunner::defaultSocketDirectory(), "/tmp/tmux-" + uid);
    if (saved)
        ::setenv("TMUX_TMPDIR", saved, 1);
    else
        ::unsetenv("TMUX_TMPDIR");
}

TEST(TerminalHostAppTest, NamesTheTerminalProgramAboveAProcess) {
    const std::vector<ProcessTableRow> table{
        {1, 0, "??", "/sbin/init"},
        {100, 1, "??", "/Applications/iTerm.app/Contents/MacOS/iTerm2"},
        {101, 100, "ttys001", "-zsh"},
        {102, 101, "ttys001", "claude"},
        {200, 1, "??", "/usr/libexec/gnome-terminal-server"},
        {201, 200, "pts/1", "bash"},
        {202, 201, "pts/1", "claude --resume x"},
        {300, 1, "??", "tmux: server (/tmp/tmux-1000/default)"},
        {301, 300, "pts/2", "bash"},
        {400, 1, "??", "/usr/bin/sshd"},
        {401, 400, "pts/3", "bash"},
        // A loop in the parent chain.
        {500, 501, "pts/4", "a"},
        {501, 500, "pts/4", "b"},
        {600, 1, "??", "/.app/Contents/x"},
        {601, 600, "pts/5", "bash"},
    };
    const std::vector<std::pair<std::int32_t, std::optional<std::string>>> cases{
        {102, "iTerm"},      {202, "gnome-terminal-server"},
        {301, "tmux"},       {401, std::nullopt},
        {500, std::nullopt}, {601, std::nullopt},
        {999, std::nullopt}, {100, std::nullopt},
    };
    for (const auto& [pid, name] : cases)
        EXPECT_EQ(TerminalHostApp::name(pid, table), name) << pid;
}

} // namespace
} // namespace zentrova::app
