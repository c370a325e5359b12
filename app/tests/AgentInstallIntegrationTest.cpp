// One-click installs end to end in a temporary home: dsh by its verified npm line in a real login
// shell with a fake npm, the Node.js question answered with the tarball from a local server, a running
// install cancelled, the terminal opener in a private tmux server, and the program's dry run.

#include "app/Agents/AgentInstaller.hpp"
#include "app/Agents/LiveInstallProbe.hpp"
#include "app/Agents/ManagedInstallRunner.hpp"
#include "app/Agents/UserShell.hpp"
#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/System/LiveNodeProvisioner.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "domain/Security/LocalRun.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using kit::AgentInstallPhase;
namespace fs = std::filesystem;

namespace {

// Joins the real probe, runner, Node.js provisioner and terminal opener to a temporary home and a
// local server; the login check is replaced, and the command lookup if a test passes one. The
// observer holds `this`, so a job must have ended before its LiveJob goes away.
struct LiveJob {
    TemporaryHome home;
    zentrova::testing::LocalHttpServer server;
    std::shared_ptr<AgentInstaller> installer;
    std::vector<kit::AgentInstallStatus> reports;
    // Guards `reports`, which the observer fills from the pool's threads while the test's thread
    // reads it through `latest`.
    std::mutex mutex;

    explicit LiveJob(bool slowInstall = false,
                     std::function<std::optional<std::string>(const std::string&)> lookup = {},
                     AgentCLI agent = AgentCLI::dsh) {
        // The machine's own node and npm live in /usr/bin; this home's come first for its login shell.
        useFakeNpmHome(home, server, slowInstall);
        // One session serves both the probe and the provisioner, so their requests take the same
        // path.
        auto session = std::make_shared<platform::SystemHttpSession>();
        auto probe = std::make_shared<LiveInstallProbe>(session, "http");
        auto runner = std::make_shared<ManagedInstallRunner>("/bin/bash");
        LiveNodeProvisioner::Options node;
        // The provisioner downloads from here, so a test decides what it gets by adding routes
        // such as `/dist/latest-v24.x/SHASUMS256.txt` to the server.
        node.site = server.baseURL();
        node.session = session;
        node.home = home.path();
        node.sleeper = &platform::SystemSleeper::shared();
        AgentInstaller::Configuration c;
        c.agent = agent;
        c.jobId = "live";
        c.home = home.path();
        c.probe = probe;
        c.runner = runner;
        c.node = std::make_shared<LiveNodeProvisioner>(runner, probe, std::chrono::seconds(600), node);
        c.terminal = std::make_shared<TerminalCommandOpener>();
        // No answer means that the login cannot be told. A job that reaches `awaitingLogin`
        // therefore does not become ready by itself, and the tests end that wait with
        // `finishLogin` or `cancel`.
        c.readiness = [](AgentCLI) -> platform::Async<std::optional<bool>> { co_return std::nullopt; };
        c.log = std::make_shared<InstallLogWriter>(AgentCLIs::rawValue(agent), home.dir.path() / "logs",
                                                   std::chrono::system_clock::now());
        // These jobs wait in real time, so the interval is a tenth of a second to keep the tests
        // short.
        c.pollInterval = std::chrono::milliseconds(100);
        c.executor = platform::Runtime::pool();
        c.clock = &platform::SystemClock::shared();
        c.sleeper = &platform::SystemSleeper::shared();
        // An empty std::function tests false. Assigning it anyway would replace the
        // configuration's own lookup with one that throws when called.
        if (lookup)
            c.commandLookup = lookup;
        installer = AgentInstaller::make(std::move(c));
        // Awaited before the constructor returns, so the observer is in place before a test starts
        // `run` and the first reports are not lost.
        awaitReal(installer->setObserver([this](const kit::AgentInstallStatus& s) {
            std::lock_guard lock(mutex);
            reports.push_back(s);
        }));
    }
    // Returns a copy made under the lock, so the caller can read it while new reports come in.
    // Before the first report it is a default status.
    kit::AgentInstallStatus latest() {
        std::lock_guard lock(mutex);
        return reports.empty() ? kit::AgentInstallStatus{} : reports.back();
    }
    // Polls the newest report only, so a phase that comes and goes between two polls can be
    // missed. It suits phases in which the job waits or ends, such as `awaitingLogin`, `failed`
    // and `cancelled`.
    bool reaches(AgentInstallPhase phase, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return zentrova::testing::eventually([&] { return latest().phase == phase; }, limit);
    }
    // Reads the file afresh at each call, so it shows what has been written so far. A file that
    // cannot be opened gives an empty list.
    std::vector<std::string> log() {
        std::ifstream in(installer->logFileURL());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

// Matches inside a line, so a test can look for a fragment such as "$ " without knowing the whole
// line.
bool installContains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& l) { return l.find(text) != std::string::npos; });
}

} // namespace

TEST(AgentInstallIntegrationTest, DshIsInstalledByItsVerifiedLineInALoginShell) {
    LiveJob job;
    // The job runs on a strand of the pool while the test's thread watches the reports. The
    // coroutine refers to `job`, which is why the test ends by waiting for the task.
    auto task = platform::Runtime::spawn(platform::Runtime::makeStrand(),
                                         [&]() -> platform::Async<void> { co_await job.installer->run(); });
    // The job gets here after the install and the version check have both succeeded, and then it
    // waits, so the status and the log can be read at leisure.
    ASSERT_TRUE(job.reaches(AgentInstallPhase::awaitingLogin)) << ::testing::PrintToString(job.log());
    auto s = job.latest();
    // The fake npm installs below the home, in a folder that is not on the login shell's PATH,
    // hence the hint. With the home at /tmp/h it reads `export PATH="/tmp/h/prefix/bin:$PATH"`.
    const std::string bin = job.home.path() + "/prefix/bin";
    EXPECT_EQ(s.pathHint, std::optional<std::string>("export PATH=\"" + bin + ":$PATH\""));
    auto log = job.log();
    EXPECT_TRUE(installContains(log, "$ npm install -g @deepseek-ai/dsh"));
    EXPECT_TRUE(installContains(log, "added 1 package (@deepseek-ai/dsh)"));
    EXPECT_TRUE(installContains(log, "$ dsh --version"));
    EXPECT_TRUE(installContains(log, "dsh 1.0.0"));
    // The log also names where the command was found, here npm's global folder.
    EXPECT_TRUE(installContains(log, label(AgentLocationSource::npmGlobal)));
    // The environment line is the first one in the log. Its node version comes from the fake home,
    // not from the machine that runs the test.
    EXPECT_EQ(log.front(), F("环境：node %@，npm %@，brew %@", {"v20.11.1", T("有"), T("无")}));
    // Node 20 is older than dsh wants: the planner's advisory follows.
    EXPECT_TRUE(installContains({log[1]}, "Node")) << log[1];
    // dsh's login cannot be told: the user says when it is done.
    awaitReal(job.installer->finishLogin());
    ASSERT_TRUE(job.reaches(AgentInstallPhase::installedUnverified));
    EXPECT_EQ(job.latest().message, T("无法确认是否登录。请在电脑上试发一句话。"));
    EXPECT_TRUE(zentrova::testing::eventually([&] { return task.isFinished(); }));
    // The reachability check is the server's first request, so it came before anything else the
    // job asked of it.
    EXPECT_EQ(job.server.requests().front(), "HEAD /");
}

TEST(AgentInstallIntegrationTest, NodeJsFirstFromTheLocalServer) {
    // Neither node nor npm is on this machine until the tarball is in place.
    std::shared_ptr<bool> provisioned = std::make_shared<bool>(false);
    // Hides node and npm until the flag is set and passes other names on. While it is false, "npm"
    // gives nothing but "brew" is really searched for.
    LiveJob job(false, [provisioned](const std::string& id) -> std::optional<std::string> {
        if ((id == "node" || id == "npm") && !*provisioned)
            return std::nullopt;
        return InstalledCommand::findForEnvironmentCheck(id);
    });
    // The same name serves as the archive's top folder, as the file name in the checksum list and
    // as the last part of the download path; the three have to agree.
    const std::string name = "node-v24.1.0-linux-x64";
    zentrova::testing::TempDir work;
    writeExecutable(work / ("src/" + name + "/bin/node"), "#!/bin/sh\necho v24.1.0\n");
    writeExecutable(work / ("src/" + name + "/bin/npm"), fakeNpm(job.server.baseURL() + "/"));
    // `-C` makes the paths in the archive begin with the versioned folder instead of `src/`, the
    // layout of a Node.js release.
    std::string tar =
        "tar -cJf '" + (work / "r.tar.xz").string() + "' -C '" + (work / "src").string() + "' " + name;
    // Stops here when tar or xz is not available, instead of failing later with a misleading
    // checksum or download message.
    ASSERT_EQ(std::system(tar.c_str()), 0);
    std::ifstream in(work / "r.tar.xz", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Hashes the very bytes that the server hands out below, so the checksum in the list matches
    // the download.
    auto digest = platform::Digest::sha256(std::string_view(bytes));
    // One line in the sha256sum format: the hex digest, two spaces, the file name and a newline.
    job.server.route("/dist/latest-v24.x/SHASUMS256.txt",
                     {200, platform::Hex::encode(platform::ByteView(digest.data(), digest.size())) + "  " +
                               name + ".tar.xz\n"});
    job.server.route("/dist/latest-v24.x/" + name + ".tar.xz", {200, bytes});

    auto task = platform::Runtime::spawn(platform::Runtime::makeStrand(),
                                         [&]() -> platform::Async<void> { co_await job.installer->run(); });
    ASSERT_TRUE(job.reaches(AgentInstallPhase::awaitingNodeConfirm)) << job.latest().message;
    EXPECT_TRUE(job.latest().needsNodeConfirm);
    *provisioned = true;
    // The flag is set before the answer is given, because the job goes on in another thread and
    // may look node up at once.
    awaitReal(job.installer->confirmNode(true));
    ASSERT_TRUE(job.reaches(AgentInstallPhase::awaitingLogin)) << ::testing::PrintToString(job.log());
    // `is_symlink` examines the entry itself and does not follow it, so a plain copy of node in
    // this place would fail the check.
    EXPECT_TRUE(fs::is_symlink(job.home.dir.path() / ".local/bin/node"));
    auto log = job.log();
    EXPECT_TRUE(installContains(log, T("校验通过")));
    EXPECT_TRUE(installContains(log, T("Node.js 已安装")));
    // Nobody finishes the login in this test, so cancelling ends the wait and lets the task
    // finish.
    awaitReal(job.installer->cancel());
    EXPECT_TRUE(zentrova::testing::eventually([&] { return task.isFinished(); }));
}

TEST(AgentInstallIntegrationTest, ARunningInstallIsCancelled) {
    // The slow fake install leaves time to cancel while the command is still running.
    LiveJob job(true);
    auto task = platform::Runtime::spawn(platform::Runtime::makeStrand(),
                                         [&]() -> platform::Async<void> { co_await job.installer->run(); });
    // Whatever fails below, the job is stopped and its task has ended before `job` goes away.
    struct StopJob {
        LiveJob& job;
        platform::TaskHandle& task;
        // A failed ASSERT returns from the test at once. `stop` is declared last, so it is
        // destroyed first, while `job` and `task` still exist. If the task has ended already,
        // there is nothing to cancel.
        ~StopJob() {
            if (task.isFinished())
                return;
            awaitReal(job.installer->cancel());
            zentrova::testing::eventually([&] { return task.isFinished(); }, std::chrono::seconds(60));
        }
    } stop{job, task};
    // Waits for output of the install command, so that the cancel meets a running process and not
    // the checks before it.
    ASSERT_TRUE(
        zentrova::testing::eventually([&] { return installContains(job.latest().logTail, "fetching"); }));
    auto started = std::chrono::steady_clock::now();
    awaitReal(job.installer->cancel());
    // The wait allows 10 seconds but the next check only 5: a cancel that takes 7 seconds is still
    // seen, and is then reported as too slow.
    ASSERT_TRUE(job.reaches(AgentInstallPhase::cancelled, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Index 1 is the install step. The job has a phase for being cancelled, but the step that was
    // interrupted counts as failed.
    EXPECT_EQ(job.latest().steps[1].state, kit::AgentInstallStepState::failed);
    // The command was stopped before it put the program in place.
    EXPECT_FALSE(fs::exists(job.home.dir.path() / "prefix/bin/dsh"));
    EXPECT_TRUE(zentrova::testing::eventually([&] { return task.isFinished(); }));
}

TEST(AgentInstallIntegrationTest, InTheOneMachineModeAnInstallFromAnOutsideHostSaysItCannotReachIt) {
    // The guards as the application sets them in the one-machine mode; the tests' own come back after.
    const zentrova::testing::TempDir run("local-run");
    // Declared before the guards are set, so a failed ASSERT also takes them back, and after
    // `run`, so they are withdrawn before its folder is removed.
    struct TestsHandlers {
        ~TestsHandlers() { domain::LocalRun::installGuardHandlers(std::nullopt); }
    } restore;
    domain::LocalRun::installGuardHandlers(run.path());
    // Pairs each agent with the host its installer comes from, which the failure message must
    // name.
    for (const auto& [agent, host] :
         {std::pair{AgentCLI::claude, std::string("claude.ai")},
          std::pair{AgentCLI::hermes, std::string("raw.githubusercontent.com")}}) {
        // The real probe asks the real session, whose request to that host the mode refuses at once.
        LiveJob job(false, {}, agent);
        auto task = platform::Runtime::spawn(platform::Runtime::makeStrand(), [&]() -> platform::Async<void> {
            co_await job.installer->run();
        });
        ASSERT_TRUE(job.reaches(AgentInstallPhase::failed)) << job.latest().message;
        const auto s = job.latest();
        EXPECT_EQ(s.message, F("无法连接到 %@：单机模式只连接这台电脑", {host})) << host;
        EXPECT_EQ(s.steps[0].state, kit::AgentInstallStepState::failed);
        EXPECT_TRUE(installContains(job.log(), s.message));
        // A command is logged behind "$ " when it starts, as the first test shows, so a log
        // without that mark means that none was started.
        EXPECT_FALSE(installContains(job.log(), "$ ")) << "no install command runs";
        EXPECT_TRUE(zentrova::testing::eventually([&] { return task.isFinished(); }));
    }
}

TEST(AgentInstallIntegrationTest, TheLoginOpensInAPrivateTmuxServerThatAClientShows) {
    zentrova::testing::TempDir dir;
    zentrova::testing::TmuxServer server;
    server.start("sleep 60");
    zentrova::testing::TmuxServer terminal;
    // Gives the first server a client that shows its session. The second half of the test has no
    // such client, and there the open fails.
    terminal.attach(server);
    SystemTmuxRunner::Options tmux;
    // Points the runner at the test's own socket folder, away from any tmux server the user has
    // running.
    tmux.socketDirectory = server.directory().string();
    TerminalCommandOpener::Options options;
    options.tmux = std::make_shared<SystemTmuxRunner>(tmux);
    options.socket = server.socket();
    // Rules out a desktop terminal, which leaves tmux as the way to open the command.
    options.hasDisplay = [] { return false; };
    options.temporaryRoot = dir.path();
    TerminalCommandOpener opener(options);
    const auto marker = (dir / "ran").string();
    opener.open("echo opened > '" + marker + "'");
    // The marker file proves that the command ran, not merely that a session was made. It runs on
    // its own after `open`, hence the polling.
    EXPECT_TRUE(zentrova::testing::eventually([&] { return fs::exists(marker); }, std::chrono::seconds(10)));
    auto script = opener.lastScript();
    // Mode 0700 on the script and on its folder keeps other users from reading or changing the
    // command.
    EXPECT_EQ(zentrova::testing::fileMode(script), 0700u);
    EXPECT_EQ(zentrova::testing::fileMode(script.parent_path()), 0700u);

    // A server nobody looks at and no desktop session: the open fails and leaves no script behind, and
    // no session of ours was started there.
    zentrova::testing::TmuxServer unseen;
    unseen.start("sleep 60");
    options.socket = unseen.socket();
    TerminalCommandOpener failing(options);
    EXPECT_THROW(failing.open("true"), TerminalOpenError);
    // `lastScript` still gives the path after the failure, which lets the test see that the whole
    // folder is gone.
    EXPECT_FALSE(fs::exists(failing.lastScript().parent_path()));
    EXPECT_EQ(unseen.run({"list-sessions", "-F", "#{session_name}"}).find("zentrova-"), std::string::npos);
}

TEST(AgentInstallIntegrationTest, TheProgramPrintsThePlanAndExits) {
    const auto program = (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string();
    auto environment = UserShell::processEnvironment();
    // Exactly "1" turns the dry run on; the end of this test shows that "true" does not.
    environment["ZENTROVA_INSTALL_DRYRUN"] = "1";
    auto plan = platform::BoundedCommandProcess::run(program, {"--print-install-plan", "codex"}, environment,
                                                     std::chrono::seconds(30));
    EXPECT_EQ(plan.exitCode, 0);
    // `rfind` with position 0 is a starts-with test: the plan must be the first thing printed.
    EXPECT_EQ(plan.standardOutput.rfind("[dry-run] agent: codex\n", 0), 0u) << plan.standardOutput;
    // The other launches start the tray application, which stays up until the bound stops it (SIGTERM).
    auto offscreen = environment;
    // Lets Qt start without a display, so the tray application can come up on a build machine.
    offscreen["QT_QPA_PLATFORM"] = "offscreen";
    // An unknown agent and a missing agent name both fall through to a normal launch, although the
    // dry-run variable is still "1".
    for (const std::vector<std::string>& normal : {std::vector<std::string>{"--print-install-plan", "nobody"},
                                                   std::vector<std::string>{"--print-install-plan"}}) {
        // Running into the 5-second limit is the expected result here: it shows that the program
        // stayed up instead of printing and exiting.
        auto launched =
            platform::BoundedCommandProcess::run(program, normal, offscreen, std::chrono::seconds(5));
        EXPECT_TRUE(launched.timedOut) << launched.standardError;
        EXPECT_EQ(launched.standardOutput.find("[dry-run]"), std::string::npos);
    }
    // The arguments are the ones that printed a plan above; the value of the variable is what
    // makes the difference.
    offscreen["ZENTROVA_INSTALL_DRYRUN"] = "true";
    auto off = platform::BoundedCommandProcess::run(program, {"--print-install-plan", "codex"}, offscreen,
                                                    std::chrono::seconds(5));
    EXPECT_TRUE(off.timedOut) << off.standardError;
    EXPECT_EQ(off.standardOutput.find("[dry-run]"), std::string::npos);
}
