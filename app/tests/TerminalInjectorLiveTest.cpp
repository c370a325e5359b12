// Live: the injector typing into the fake agent in a real tmux pane, with its real waits: messages of
// every shape arrive verified, a user's draft is handed back, prompts are answered, a turn is
// interrupted, a notice is dismissed, and a closed session is reopened in a new tmux window.

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::TempDir;
using zentrova::testing::TestEnvironment;
using zentrova::testing::TmuxServer;
using Outcome = TerminalInjectOutcome;
using State = kit::TerminalInjectState;

/// A session id of this run only: the reopen scans the whole machine's processes, where another run's
/// agent may name a fixed id.
std::string freshSession() {
    char text[40];
    // Two runs started in the same second differ by at least 1,000,003, because their process ids
    // differ. The arithmetic is unsigned, so the multiplication further down wraps instead of
    // overflowing.
    const unsigned long long stamp = static_cast<unsigned long long>(::getpid()) * 1'000'003ULL +
                                     static_cast<unsigned long long>(std::time(nullptr));
    // The first group is the stamp's low 32 bits as 8 hex digits, the last is 48 bits of its
    // scrambled value as 12. With the fixed middle that makes 8+4+4+4+12 digits and four dashes,
    // 36 characters, which fit the buffer with their terminator.
    std::snprintf(text, sizeof text, "%08llx-5d2a-4e8b-9c3d-%012llx", stamp & 0xffffffffULL,
                  (stamp * 2654435761ULL) & 0xffffffffffffULL);
    return text;
}
// Computed once when the program starts, so the tests of one process share the id, and each builds
// its own server and folder around it.
const std::string liveSession = freshSession();

// A file that does not exist or cannot be opened reads as an empty string, so a missing journal
// shows up as a failed comparison and not as an error of its own. Binary mode keeps control bytes
// as they were written.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The shortcuts hint alone is not enough: a screen that also offers to interrupt still has a turn
// running.
bool idle(const std::string& screen) {
    return screen.find("? for shortcuts") != std::string::npos &&
           screen.find("esc to interrupt") == std::string::npos;
}

// Owns everything one test needs, and the order of the members matters. The paths are built from
// folder, target from project, and the constructor body relies on all of them. Destruction runs
// backwards, so the injector goes before the queue and the server, and the folder goes last.
struct LiveAgent {
    TempDir folder{"injtype"};
    fs::path project = fs::canonical(folder.path()) / "Project";
    // The raw input the agent received, control bytes included. Tests look here for paste markers
    // and the interrupt byte, which the screen does not show.
    fs::path journal = folder.path() / "journal";
    // What the agent took as submitted, each entry followed by a newline. It shows what really
    // arrived, whatever outcome the injector reported.
    fs::path submits = folder.path() / "submits";
    std::string path = (folder.path() / "bin").string() + ":/usr/bin:/bin";
    fs::path scenario =
        TestEnvironment::sourceDir() / "testing" / "fakeagent" / "scenarios" / "claude-inject.scenario";
    TmuxServer server;
    TmuxServer::Pane pane;
    std::shared_ptr<SystemTmuxRunner> tmux;
    platform::MainQueue queue;
    std::shared_ptr<TerminalInjector> injector;
    TerminalInjectTarget target{liveSession, project.string(), TerminalAgent::claude(), std::nullopt};

    LiveAgent() {
        fs::create_directories(project);
        TmuxServer::installFakeAgent(folder / "bin", "claude");
        pane = server.start("exec /bin/bash --norc --noprofile -i", environment(), project, 100, 30);
        server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
        server.run({"send-keys", "-t", pane.id, "-l", "claude"});
        server.run({"send-keys", "-t", pane.id, "Enter"});
        // The agent must have drawn its idle box before the constructor ends, because tests start
        // typing at once.
        server.waitFor(pane.id, idle);

        tmux = std::make_shared<SystemTmuxRunner>(
            SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
        TerminalInjector::Configuration c;
        c.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
        c.runner = std::make_shared<test::ScriptedAppleScriptRunner>();
        c.tmux = tmux;
        c.cursorProbe = std::make_shared<TmuxCursorProbe>(tmux);
        c.executor = queue.executor();
        c.clock = &platform::SystemClock::shared();
        c.sleeper = &platform::SystemSleeper::shared();
        c.projectsDirectory = folder.path() / "projects";
        TerminalCommandOpener::Options launcher;
        // The opener works on the same tmux server as the injector, through the shared runner and
        // the server's socket. Reporting no display fits a reopen that is expected to land in a
        // tmux window.
        launcher.tmux = tmux;
        launcher.socket = server.socket();
        launcher.hasDisplay = [] { return false; };
        c.launcher = std::make_shared<TerminalCommandOpener>(launcher);
        injector = std::make_shared<TerminalInjector>(std::move(c));
    }
    // Releases the injector while queue is still alive and then runs what is left on it, before
    // the members are destroyed.
    ~LiveAgent() {
        injector.reset();
        queue.drain();
    }

    // Used for the first pane and again for the shell of reopened windows, so both agents play the
    // same scenario and write to the same journal and submits files.
    std::map<std::string, std::string> environment() const {
        return {{"PATH", path},
                {"PS1", "shell$ "},
                {"ZENTROVA_FAKEAGENT_SCENARIO", scenario.string()},
                {"ZENTROVA_FAKEAGENT_JOURNAL", journal.string()},
                {"ZENTROVA_FAKEAGENT_SUBMITS", submits.string()}};
    }

    /// Runs an injector operation with its real waits.
    template <typename T>
    T run(platform::Async<T> operation) {
        // The coroutine writes into this frame's result, so the frame has to stay until it is set.
        std::optional<T> result;
        auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
        platform::Runtime::spawn(queue.executor(), [holder, &result]() -> platform::Async<void> {
            result.emplace(co_await std::move(*holder));
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Draining runs the coroutine's steps on this thread, and the 2 ms pause leaves time for
        // sleeps and blocking work to post their continuations. After 60 seconds the call throws,
        // so an empty result is never dereferenced.
        while (!result && std::chrono::steady_clock::now() < deadline) {
            queue.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!result)
            throw std::runtime_error("the operation did not end");
        return std::move(*result);
    }

    // Types as a user would, past the injector. It returns without waiting, so the caller has to
    // wait for the screen its input brings up.
    void type(const std::string& keys) {
        server.run({"send-keys", "-t", pane.id, "-l", keys});
        server.run({"send-keys", "-t", pane.id, "Enter"});
    }
    std::string waitIdle() { return server.waitFor(pane.id, idle); }
};

TEST(TerminalInjectorLiveTest, MessagesOfEveryShapeArriveVerified) {
    LiveAgent live;
    // Builds exactly 1000 characters. The words have 6 each, so the loop stops after 167 of them
    // at 1002; the cut to 999 leaves 166 words and "wor", and the final z makes it 1000. A lost
    // ending would therefore be noticed.
    const std::string thousand = [] {
        std::string s;
        for (int i = 0; s.size() < 1000; ++i)
            s += "word" + std::to_string(i % 10) + " ";
        return s.substr(0, 999) + "z";
    }();
    const std::vector<std::string> messages = {"fix the flaky test", "first line\nsecond line\nthird line",
                                               thousand, "日本語のテスト 🎉 done"};
    std::string expected;
    for (const auto& message : messages) {
        // The previous message starts a turn, and the next one is sent only after that turn has
        // ended.
        live.waitIdle();
        EXPECT_EQ(live.run(live.injector->send(message, live.target, false, std::nullopt, true)),
                  Outcome::sent())
            << message.substr(0, 40) << "\n"
            << live.server.capture(live.pane.id);
        // A message of several lines stays one submission: its inner newlines are kept and just
        // one more follows it.
        expected += message + "\n";
    }
    // Waits for the last turn too, so that the files are complete when they are read.
    live.waitIdle();
    EXPECT_EQ(readAll(live.submits), expected);
    // The long message reached the agent as one bracketed paste.
    EXPECT_NE(readAll(live.journal).find("\x1b[200~" + thousand + "\x1b[201~"), std::string::npos);
}

TEST(TerminalInjectorLiveTest, AUsersDraftIsReplacedAndHandedBack) {
    LiveAgent live;
    live.server.run({"send-keys", "-t", live.pane.id, "-l", "half a thought"});
    // Without this wait the injector could still see an empty box and would send where a refusal
    // is expected.
    live.server.waitFor(live.pane.id,
                        [](const std::string& s) { return s.find("half a thought") != std::string::npos; });
    // The last argument decides: with false a draft in the box refuses the message, with true the
    // draft is taken out and the message sent. The second call finds the draft still there, so the
    // refusal left the box alone.
    EXPECT_EQ(live.run(live.injector->send("hello", live.target, false, std::nullopt, false)),
              Outcome::refused("draft-manual"));
    EXPECT_EQ(live.run(live.injector->send("hello", live.target, false, std::nullopt, true)),
              Outcome::sent());
    // The text removed from the box is kept under the session id until it is taken.
    EXPECT_EQ(live.run(live.injector->takeReplacedDraft(liveSession)), "half a thought");
    live.waitIdle();
    // Just the second message was submitted. Neither the refused call nor the user's half sentence
    // reached the agent as a prompt.
    EXPECT_EQ(readAll(live.submits), "hello\n");
}

TEST(TerminalInjectorLiveTest, PromptsAreAnsweredTurnsInterruptedAndNoticesDismissed) {
    LiveAgent live;
    live.type("approve");
    live.server.waitFor(live.pane.id,
                        [](const std::string& s) { return s.find("Do you want") != std::string::npos; });
    // The approval is answered with the option's digit and its label, with no observation needed
    // beforehand.
    EXPECT_EQ(live.run(live.injector->choose("1", "Yes", live.target, std::nullopt)), Outcome::sent());
    live.waitIdle();

    live.type("choose");
    live.server.waitFor(live.pane.id,
                        [](const std::string& s) { return s.find("Which library") != std::string::npos; });
    // The answer has to name the dialog and the step it is meant for, and both come from this
    // observation. The assertions stop the test before a missing choice would be dereferenced.
    const auto dialog = live.run(live.injector->observe(live.target));
    ASSERT_EQ(dialog.state, State::unsupportedDialog) << dialog.screen.value_or("");
    ASSERT_TRUE(dialog.choice);
    EXPECT_EQ(live.run(live.injector->answerChoice(dialog.choice->id, dialog.choice->step, {"2"},
                                                   std::nullopt, false, live.target)),
              Outcome::sent());
    live.waitIdle();

    live.type("think");
    // The turn must be visibly running before it is interrupted, or there would be nothing to
    // stop.
    live.server.waitFor(live.pane.id,
                        [](const std::string& s) { return s.find("Thinking hard") != std::string::npos; });
    EXPECT_EQ(live.run(live.injector->interrupt(live.target, true)), Outcome::sent());
    // 0x03 is the byte a terminal sends for Ctrl-C, so the journal shows that the interrupt
    // arrived as a key.
    EXPECT_NE(readAll(live.journal).find('\x03'), std::string::npos);
    live.waitIdle();

    // Runs the menu twice, once picking option 1 and once cancelling. The menu's id is not known
    // until it is on the screen, so each pass copies its request, whose original is const here,
    // and fills in the id just observed.
    for (const auto& request :
         {kit::TerminalMenuRequest{"", kit::TerminalMenuRequest::Action::option, 1},
          kit::TerminalMenuRequest{"", kit::TerminalMenuRequest::Action::cancel, std::nullopt}}) {
        live.type("/model");
        live.server.waitFor(live.pane.id,
                            [](const std::string& s) { return s.find("Select model") != std::string::npos; });
        const auto menu = live.run(live.injector->observe(live.target));
        ASSERT_TRUE(menu.menu) << menu.screen.value_or("");
        auto answer = request;
        answer.menuID = menu.menu->id;
        EXPECT_EQ(live.run(live.injector->answerMenu(answer, std::nullopt, live.target)), Outcome::sent());
        live.waitIdle();
    }

    live.type("limit");
    live.server.waitFor(live.pane.id,
                        [](const std::string& s) { return s.find("Press Enter") != std::string::npos; });
    // No separate dismissal is made: send clears the notice itself and then types the message into
    // the box behind it.
    EXPECT_EQ(live.run(live.injector->send("after the notice", live.target, false, std::nullopt, true)),
              Outcome::sent());
    live.waitIdle();
    // The choice's digit goes through the host's send, whose Return lands on the empty box.
    EXPECT_EQ(readAll(live.submits), "approve\nchoose\n\nthink\n/model\n/model\nlimit\nafter the notice\n");
}

TEST(TerminalInjectorLiveTest, AClosedSessionIsReopenedInANewTmuxWindowAndTypedInto) {
    LiveAgent live;
    // A sibling of the project where no agent runs, so the agent already in the first pane does
    // not match the target. Its parent is canonical, which lets the path be compared with the one
    // tmux reports.
    const fs::path other = live.project.parent_path() / "Other";
    fs::create_directories(other);
    // New windows start a plain shell that finds the fake agent (the server's own PATH would win over
    // a global variable, so the shell gets its variables on its command line).
    std::string shell = "exec env";
    // Single quotes keep the space and the dollar sign of the prompt "shell$ " from being read by
    // the shell that runs this line.
    for (const auto& [name, value] : live.environment())
        shell += " '" + name + "=" + value + "'";
    // This affects windows opened from now on; the pane that is already running keeps its shell.
    live.server.run({"set-option", "-g", "default-command", shell + " /bin/bash --norc --noprofile -i"});
    // The user looks at the server through a terminal: the window opens where that client shows it.
    TmuxServer terminal;
    terminal.attach(live.server, 100, 30);
    const TerminalInjectTarget closed{liveSession, other.string(), TerminalAgent::claude(), std::nullopt};
    // Establishes the starting point: nothing is attached for this directory, so the send below
    // has to open a session.
    EXPECT_EQ(live.run(live.injector->observe(closed)).state, State::notAttached);
    EXPECT_EQ(live.run(live.injector->sendReopening("welcome back", closed, false, 60)), Outcome::sent());
    // Lists the panes of all sessions as path and running command, so one search shows both that
    // the agent runs and that it started in the requested directory.
    const auto panes =
        live.server.run({"list-panes", "-a", "-F", "#{pane_current_path} #{pane_current_command}"});
    EXPECT_NE(panes.find(other.string() + " claude"), std::string::npos) << panes;
    EXPECT_NE(readAll(live.submits).find("welcome back\n"), std::string::npos);
    // It came up without the wrapper: the acknowledgement says so once.
    EXPECT_TRUE(live.run(live.injector->takeUnwrappedReopen(liveSession)));
}

} // namespace
} // namespace zentrova::app
