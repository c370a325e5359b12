// Live: the injector over a real tmux server on a private socket, with the fake agent installed as
// Claude Code in a pane: resolution by the project directory, host dispatch to tmux, observation.

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::TempDir;
using zentrova::testing::TmuxServer;
using State = kit::TerminalInjectState;

TEST(TerminalInjectorIntegrationTest, FindsAndObservesTheAgentInATmuxPane) {
    TempDir folder{"injlive"};
    // canonical needs a path that exists, so it resolves the temporary folder first and the
    // project name is appended before the directory is made.
    const fs::path project = fs::canonical(folder.path()) / "Project";
    fs::create_directories(project);
    TmuxServer::installFakeAgent(folder / "bin", "claude");
    TmuxServer server;
    // The folder with the fake agent comes first, so typing claude finds it before any real one
    // under /usr/bin or /bin.
    const std::string path = (folder / "bin").string() + ":/usr/bin:/bin";
    auto pane = server.start("exec /bin/bash --norc --noprofile -i", {{"PATH", path}, {"PS1", "shell$ "}},
                             project, 80, 24);
    // Keys are sent only once the prompt is drawn, which shows that the shell has come up and is
    // reading its terminal.
    server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
    // With -l tmux takes the text as literal characters. Enter has to go in a call of its own
    // without that flag, or its name would be typed as a word.
    server.run({"send-keys", "-t", pane.id, "-l", "claude"});
    server.run({"send-keys", "-t", pane.id, "Enter"});
    server.waitFor(pane.id,
                   [](const std::string& s) { return s.find("? for shortcuts") != std::string::npos; });

    auto tmux = std::make_shared<SystemTmuxRunner>(
        SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
    platform::MainQueue queue;
    TerminalInjector::Configuration c;
    c.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
    // No replies are queued here, so whatever the test finds and types has to come through tmux.
    c.runner = std::make_shared<test::ScriptedAppleScriptRunner>();
    c.tmux = tmux;
    c.cursorProbe = std::make_shared<TmuxCursorProbe>(tmux);
    c.executor = queue.executor();
    c.clock = &platform::SystemClock::shared();
    c.sleeper = &platform::SystemSleeper::shared();
    c.projectsDirectory = folder.path() / "projects";
    auto injector = std::make_shared<TerminalInjector>(std::move(c));
    // Spawns the operation on the queue's executor and pumps the queue on this thread until the
    // coroutine has filled result, for at most 30 seconds. The coroutine writes through a
    // reference to this frame's result, and the operation itself waits in a shared holder until it
    // is awaited.
    const auto run = [&](auto operation) {
        using T = typename decltype(operation)::value_type;
        std::optional<T> result;
        auto holder = std::make_shared<decltype(operation)>(std::move(operation));
        platform::Runtime::spawn(queue.executor(), [holder, &result]() -> platform::Async<void> {
            result.emplace(co_await std::move(*holder));
        });
        // Host runs come back from the blocking pool.
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return std::move(*result);
    };

    // The working directory is compared in canonical form: another letter case still matches.
    std::string cwd = project.string();
    // "Project" has seven letters, so the last seven characters are replaced: a path ending in
    // /Project becomes one ending in /project.
    cwd.replace(cwd.size() - 7, 7, "project");
    const TerminalInjectTarget target{"0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f", cwd, TerminalAgent::claude(),
                                      std::nullopt};
    // Drops the five characters of "/dev/": "/dev/pts/3" becomes "pts/3", the form the injector
    // reports and uses as its key.
    const std::string tty = pane.tty.substr(5);
    const auto resolution = run(injector->resolve(target));
    EXPECT_EQ(resolution.kind, TerminalInjector::Resolution::Kind::found);
    EXPECT_EQ(resolution.tty, tty);

    const auto observation = run(injector->observe(target));
    EXPECT_EQ(observation.state, State::idle) << observation.screen.value_or("");
    EXPECT_EQ(observation.tty, tty);
    ASSERT_TRUE(observation.screen);
    EXPECT_NE(observation.screen->find("? for shortcuts"), std::string::npos);
    // The observation has remembered which host shows this tty. at() throws when there is no
    // entry, which also fails the test.
    EXPECT_EQ(run(injector->memory()).hostByTTY.at(tty), TerminalHost::tmux);

    ASSERT_EQ(run(injector->hostKeys(tty, "hello")), TerminalHostAnswer::sent());
    // hostKeys returning does not mean the agent has redrawn yet, so the text must be on the
    // screen before it is observed. It then reads as a draft, since these keys were typed without
    // being submitted.
    server.waitFor(pane.id, [](const std::string& s) { return s.find("hello") != std::string::npos; });
    const auto draft = run(injector->observe(target));
    EXPECT_EQ(draft.state, State::draft) << draft.screen.value_or("");
    EXPECT_EQ(draft.draft, "hello");

    // The injector is released first, so that draining can still run work left on the queue while
    // the queue and the tmux server exist.
    injector.reset();
    queue.drain();
}

} // namespace
} // namespace zentrova::app
