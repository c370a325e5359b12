// The install center and the phone's install call: one job per agent, stale reports dropped, a
// terminal status never replaced, the error codes, and the login of an installed agent.

#include "app/Agents/AgentInstallCenter.hpp"

#include "app/Agents/AgentInstallRPCHandler.hpp"
#include "app/Agents/RunningAgentProcesses.hpp"
#include "app/Agents/ShellPathLine.hpp"
#include "app/tests/AgentInstallerFakes.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using kit::AgentInstallPhase;
using kit::AgentInstallResponse;

namespace {

// Runs a real install center on the harness's queue while the installers it makes take their
// answers from fakes. The center calls the factory once for each new job, so the job ids count up
// from job-1 and a test can tell a reused job from a fresh one. A test sets scripts, decision or
// location first, then starts a job, directly or through a remote call, and pumps the queue until
// the wanted phase or finish count is reached.
struct CenterHarness : InstallerHarness {
    int made = 0;
    bool blockInstall = false;
    std::shared_ptr<AgentInstallCenter> center =
        AgentInstallCenter::make(queue.executor(), [this](AgentCLI agent) {
            auto c = configuration(agent);
            c.jobId = "job-" + std::to_string(++made);
            return AgentInstaller::make(std::move(c));
        });
    // Raised once for each job that ends, however it ends. It equals made exactly when no job is
    // outstanding, which is what the destructor waits for.
    int finished = 0;
    std::set<std::string> installed;

    // The fixed readiness answer of true lets an unblocked install run through to the ready phase
    // without asking a real tool.
    CenterHarness() {
        center->onFinished = [this] { ++finished; };
        readinessAnswer = [] { return std::optional<bool>(true); };
    }
    /// Jobs still running are cancelled and run to their end before the queue goes.
    ~CenterHarness() {
        // The status is empty for an agent that was never started or was dismissed, so it is
        // tested before its phase is read.
        for (auto agent : AgentCLIs::all())
            if (auto s = center->status(agent); s && !kit::isTerminal(s->phase))
                run(center->cancel(agent));
        // The factory and onFinished both capture this harness, so every job has to report its end
        // while the members still exist.
        pumpUntil([this] { return finished == made; });
    }
    // Holds the agent's job in the installing phase until it is cancelled. Call it before start.
    // The script is looked up by command text, so the command comes from the planner, given the
    // harness's own directory, and not from a literal.
    void blockTheInstall(AgentCLI agent) {
        auto d = kit::AgentInstallPlanner::decide(
            AgentCLIs::rawValue(agent),
            kit::AgentInstallFacts{true, true, false, true, 50'000'000'000, {}, "v22.15.0", {}},
            dir.path().string());
        runner->scripts[d.plan->install.command] = {{"working"}, 0, true};
    }
    // Sends one request as the phone would and decodes the reply. Each call builds a new handler,
    // so whatever carries over between calls lives in the center or in the installed set, which is
    // read at the time of the call.
    AgentInstallResponse call(
        const std::string& json, AgentInstallRPCHandler::OpenLoginCommand open = [](const std::string&) {}) {
        AgentInstallRPCHandler handler(
            center, [this](AgentCLI a) { return installed.count(AgentCLIs::rawValue(a)) > 0; },
            std::move(open));
        std::optional<std::string> answer;
        // The coroutine reaches its captures through the lambda object, so the lambda is a named
        // local that outlives the drive call below.
        auto body = [&]() -> platform::Async<void> { answer = co_await handler.handle(json); };
        EXPECT_TRUE(drive(body()));
        return AgentInstallResponse::decode(platform::json::parse(*answer));
    }
    // Drives an operation to its end and returns its result. When T is itself an optional, as for
    // logFileURL, only the outer layer is removed, so callers still test whether there was an
    // answer.
    template <typename T>
    T run(platform::Async<T> op) {
        std::optional<T> out;
        auto holder = std::make_shared<platform::Async<T>>(std::move(op));
        auto body = [&]() -> platform::Async<void> { out = co_await std::move(*holder); };
        EXPECT_TRUE(drive(body()));
        return *out;
    }
    // Needs an agent that has a job: the status is dereferenced unchecked.
    AgentInstallPhase phase(AgentCLI agent) { return center->status(agent)->phase; }
};

} // namespace

TEST(AgentInstallCenterTest, OneJobPerAgentAndFreshJobsAfterTheEnd) {
    CenterHarness h;
    h.blockTheInstall(AgentCLI::codex);
    auto first = h.center->start(AgentCLI::codex);
    // This is the status start returns at once, before the queue has been pumped.
    EXPECT_EQ(first.phase, AgentInstallPhase::preflight);
    EXPECT_EQ(first.message, T("正在准备"));
    auto again = h.center->start(AgentCLI::codex);
    EXPECT_EQ(again.jobId, first.jobId);
    // The factory ran once, so the second start joined the running job instead of making one and
    // discarding it.
    EXPECT_EQ(h.made, 1);
    ASSERT_TRUE(h.pumpUntil([&] { return h.phase(AgentCLI::codex) == AgentInstallPhase::installing; }));
    // A running job is not dismissed.
    h.center->dismiss(AgentCLI::codex);
    EXPECT_TRUE(h.center->status(AgentCLI::codex));

    auto cancelled = h.run(h.center->cancel(AgentCLI::codex));
    ASSERT_TRUE(cancelled);
    // The answer to cancel is not taken as the end of the job; the phase is read only after the
    // finish callback has come.
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 1; }));
    EXPECT_EQ(h.phase(AgentCLI::codex), AgentInstallPhase::cancelled);

    // A late report of the old job changes nothing of the new one.
    h.runner->scripts.clear();
    // The cancelled job is terminal, so this start makes a new one: made goes from 1 to 2 and the
    // id from job-1 to job-2. With the scripts cleared nothing holds it back. Despite its name,
    // the variable holds the new job's first status.
    auto oldInstaller = h.center->start(AgentCLI::codex);
    EXPECT_NE(oldInstaller.jobId, first.jobId);
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 2; }));
    EXPECT_EQ(h.phase(AgentCLI::codex), AgentInstallPhase::ready);
    EXPECT_EQ(h.center->status(AgentCLI::codex)->jobId, "job-2");

    // Now that the job is terminal, dismiss removes it, and status, cancel and the log lookup all
    // answer empty.
    h.center->dismiss(AgentCLI::codex);
    EXPECT_FALSE(h.center->status(AgentCLI::codex));
    EXPECT_FALSE(h.run(h.center->cancel(AgentCLI::codex)));
    EXPECT_FALSE(h.run(h.center->logFileURL(AgentCLI::codex)));
}

TEST(AgentInstallCenterTest, ATerminalStatusIsNeverReplacedByALateReport) {
    CenterHarness h;
    h.center->start(AgentCLI::codex);
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 1; }));
    auto final = *h.center->status(AgentCLI::codex);
    EXPECT_EQ(final.phase, AgentInstallPhase::ready);
    // Confirming Node.js after the end returns the final status unchanged.
    auto after = h.run(h.center->confirmNode(AgentCLI::codex, true));
    EXPECT_EQ(after->phase, AgentInstallPhase::ready);
    // Runs whatever the late confirmation may have queued, so that the second look at the phase
    // would catch a delayed change.
    h.queue.drain();
    EXPECT_EQ(h.center->status(AgentCLI::codex)->phase, AgentInstallPhase::ready);
    // The log can still be found after the job has ended, as long as the job is not dismissed.
    EXPECT_TRUE(h.run(h.center->logFileURL(AgentCLI::codex)));
}

TEST(AgentInstallCenterTest, CancelWhileTheNodeQuestionWaits) {
    CenterHarness h;
    // The planner supplies a valid plan, which is then wrapped in a needsNode decision so that the
    // job stops to ask about Node.js.
    auto d = kit::AgentInstallPlanner::decide(
        "claude", kit::AgentInstallFacts{true, true, false, true, 50'000'000'000, {}, "v22.15.0", {}},
        h.dir.path().string());
    h.decision = kit::AgentInstallDecision::needsNode({kit::NodeInstallMethod::homebrew}, *d.plan);
    h.center->start(AgentCLI::claude);
    // Cancelling earlier would test a different path: the flag shows that the job has reached the
    // question and is waiting.
    ASSERT_TRUE(h.pumpUntil([&] { return h.center->status(AgentCLI::claude)->needsNodeConfirm; }));
    h.run(h.center->cancel(AgentCLI::claude));
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 1; }));
    EXPECT_EQ(h.phase(AgentCLI::claude), AgentInstallPhase::cancelled);
    // No Node.js install method was run, because the question was never accepted.
    EXPECT_TRUE(h.node->methods.empty());
}

TEST(AgentInstallCenterTest, AddPathLineWritesTheProfileOnce) {
    CenterHarness h;
    TemporaryHome home;
    // Without a job there is no path hint to write, so the call answers false.
    EXPECT_FALSE(h.center->addPathLine(AgentCLI::codex));
    // The tool is found in an npm global directory, and the finished job then carries the path
    // hint that addPathLine needs.
    h.location = AgentLocation{"/u/.npm-global/bin/codex", AgentLocationSource::npmGlobal};
    h.center->start(AgentCLI::codex);
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 1; }));
    ASSERT_TRUE(h.center->status(AgentCLI::codex)->pathHint);
    // The profile of the user's shell: bash reads ~/.profile when there is no ~/.bash_profile.
    home.env.set("SHELL", "/bin/bash");
    home.dir.write(".profile", "# mine\n");
    EXPECT_TRUE(h.center->addPathLine(AgentCLI::codex));
    // The repeated call also reports success, though the file compared below holds the line only
    // once.
    EXPECT_TRUE(h.center->addPathLine(AgentCLI::codex));
    auto text = *platform::Files::read(home.dir.path() / ".profile");
    // The user's text stays first, followed by a blank line, a label and the export. The exported
    // directory is the parent of the found tool: /u/.npm-global/bin/codex gives
    // /u/.npm-global/bin.
    EXPECT_EQ(text, "# mine\n\n# Zentrova: Codex CLI\nexport PATH=\"/u/.npm-global/bin:$PATH\"\n");
    // A profile that is not UTF-8 text is left alone.
    home.dir.write(".profile", "\xff\xfe");
    EXPECT_FALSE(ShellPathLine::appendToProfile("export PATH=x", "Codex", home.path(), "/bin/bash"));
    EXPECT_EQ(*platform::Files::read(home.dir.path() / ".profile"), "\xff\xfe");
    // For zsh the line goes to .zprofile, so the unreadable .profile does not matter here.
    EXPECT_TRUE(ShellPathLine::appendToProfile("export PATH=z", "Codex", home.path(), "/usr/bin/zsh"));
    EXPECT_NE(platform::Files::read(home.dir.path() / ".zprofile")->find("export PATH=z"), std::string::npos);
}

TEST(AgentInstallCenterTest, RemoteCallErrorCodes) {
    struct Case {
        std::string request;
        std::string error;
        std::string message;
    };
    // The rows also fix the order of the checks. Codex is not installed here, yet a login request
    // with a jobId or accept field answers unsupported, so those fields are judged before the
    // installed check. The plain claude request gets as far as not-installed.
    const std::vector<Case> cases{
        {"not json", "bad-request", T("请求无效")},
        {R"({"agent":"codex"})", "bad-request", T("请求无效")},
        {R"({"action":"start"})", "bad-request", T("请求无效")},
        {R"({"action":"explode","agent":"codex"})", "bad-request", T("请求无效")},
        {R"({"action":"start","agent":"nobody"})", "unknown-agent", T("不支持一键安装这个智能体")},
        {R"({"action":"status","agent":"codex"})", "no-job", T("没有进行中的安装")},
        {R"({"action":"cancel","agent":"codex"})", "no-job", T("没有进行中的安装")},
        {R"({"action":"start","agent":"dsh"})", "already-installed",
         F("%@ 已安装", {AgentCLIs::displayName(AgentCLI::dsh)})},
        {R"({"action":"login-installed","agent":"codex","jobId":"x"})", "unsupported",
         T("请在电脑上的助手里登录。")},
        {R"({"action":"login-installed","agent":"codex","accept":true})", "unsupported",
         T("请在电脑上的助手里登录。")},
        {R"({"action":"login-installed","agent":"claude"})", "not-installed",
         T("还没找到这个助手，请重新检测。")},
    };
    // All rows share one harness, so none of them may start a job; the no-job rows depend on that.
    CenterHarness h;
    h.installed = {"dsh"};
    for (const auto& c : cases) {
        auto r = h.call(c.request);
        EXPECT_FALSE(r.ok) << c.request;
        EXPECT_EQ(r.error, c.error) << c.request;
        EXPECT_EQ(r.message, c.message) << c.request;
        EXPECT_FALSE(r.status) << c.request;
    }
    // Agent ids are lower-cased.
    auto started = h.call(R"({"action":"start","agent":"Claude"})");
    // This request comes after the table because it does start a job, which the harness cancels on
    // the way out.
    EXPECT_TRUE(started.ok);
    ASSERT_TRUE(started.status);
    EXPECT_EQ(started.status->agent, "claude");
    EXPECT_FALSE(started.error);
}

TEST(AgentInstallCenterTest, RemoteCallsFollowTheRunningJob) {
    CenterHarness h;
    h.blockTheInstall(AgentCLI::codex);
    auto start = h.call(R"({"action":"start","agent":"codex"})");
    ASSERT_TRUE(start.ok);
    const auto job = start.status->jobId;
    ASSERT_TRUE(h.pumpUntil([&] { return h.phase(AgentCLI::codex) == AgentInstallPhase::installing; }));
    // Starting again returns the running job, installed or not.
    EXPECT_EQ(h.call(R"({"action":"start","agent":"codex"})").status->jobId, job);
    h.installed = {"codex"};
    // The running job is looked up before the installed set, otherwise this would answer
    // already-installed.
    EXPECT_EQ(h.call(R"({"action":"start","agent":"codex"})").status->jobId, job);
    EXPECT_EQ(h.call(R"({"action":"login-installed","agent":"codex"})").error, std::string("busy"));
    // An older job's id touches nothing.
    auto stale = h.call(R"({"action":"cancel","agent":"codex","jobId":"job-0"})");
    // Ids begin at job-1, so job-0 can never match the current job. The cancel is refused and the
    // install goes on.
    EXPECT_EQ(stale.error, std::string("no-job"));
    EXPECT_EQ(h.phase(AgentCLI::codex), AgentInstallPhase::installing);
    EXPECT_EQ(h.call(R"({"action":"status","agent":"codex","jobId":"job-0"})").error, std::string("no-job"));
    EXPECT_TRUE(h.call(R"({"action":"status","agent":"codex","jobId":")" + job + "\"}").ok);
    // Cancel without a job id acts on the job there is.
    auto cancel = h.call(R"({"action":"cancel","agent":"codex"})");
    EXPECT_TRUE(cancel.ok);
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 1; }));
    EXPECT_EQ(h.phase(AgentCLI::codex), AgentInstallPhase::cancelled);
    // Installed with a finished job: nothing new starts.
    EXPECT_EQ(h.call(R"({"action":"start","agent":"codex"})").error, std::string("already-installed"));
}

// A confirm-node request without an accept field counts as a refusal. The call itself succeeds,
// but the job ends as failed, whereas cancelling at the same question ends it as cancelled.
TEST(AgentInstallCenterTest, ConfirmNodeWithoutAnswerDeclines) {
    CenterHarness h;
    auto d = kit::AgentInstallPlanner::decide(
        "claude", kit::AgentInstallFacts{true, true, false, true, 50'000'000'000, {}, "v22.15.0", {}},
        h.dir.path().string());
    h.decision = kit::AgentInstallDecision::needsNode({kit::NodeInstallMethod::homebrew}, *d.plan);
    h.call(R"({"action":"start","agent":"claude"})");
    ASSERT_TRUE(h.pumpUntil([&] { return h.center->status(AgentCLI::claude)->needsNodeConfirm; }));
    EXPECT_TRUE(h.call(R"({"action":"confirm-node","agent":"claude"})").ok);
    ASSERT_TRUE(h.pumpUntil([&] { return h.finished == 1; }));
    EXPECT_EQ(h.phase(AgentCLI::claude), AgentInstallPhase::failed);
    EXPECT_TRUE(h.node->methods.empty());
}

// Login of an installed agent runs no job: the handler passes a command to the opener, and the
// reply carries no status.
TEST(AgentInstallCenterTest, LoginOfAnInstalledAgent) {
    CenterHarness h;
    h.installed = {"codex"};
    std::vector<std::string> opened;
    auto ok = h.call(R"({"action":"login-installed","agent":"codex"})",
                     [&](const std::string& command) { opened.push_back(command); });
    EXPECT_TRUE(ok.ok);
    EXPECT_FALSE(ok.status);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("codex login"), std::string::npos);
    // An exception from the opener becomes an error code in the reply and does not leave the
    // handler.
    auto failing = h.call(R"({"action":"login-installed","agent":"codex"})",
                          [](const std::string&) { throw std::runtime_error("no terminal"); });
    EXPECT_EQ(failing.error, std::string("cannot-open"));
    // The null pointer makes an empty function, which stands for a host that cannot open a login
    // command.
    EXPECT_EQ(h.call(R"({"action":"login-installed","agent":"codex"})", nullptr).error,
              std::string("unsupported"));
    ScopedEnvironment env;
    // Codex is installed and an opener is present, so the dry-run variable alone causes this
    // refusal. It is set last so that the calls above run without it.
    env.set("ZENTROVA_INSTALL_DRYRUN", "1");
    EXPECT_EQ(h.call(R"({"action":"login-installed","agent":"codex"})").error, std::string("unsupported"));
}

// The answer has three values: empty when readiness cannot be told, false when the tool is there
// but not logged in, and true when it is ready.
TEST(AgentInstallCenterTest, LiveReadinessAnswersNothingForToolsItCannotTell) {
    EXPECT_EQ(awaitReal(AgentInstallCenter::liveReadiness(AgentCLI::opencode)), std::nullopt);
    EXPECT_EQ(awaitReal(AgentInstallCenter::liveReadiness(AgentCLI::kimi)), std::nullopt);
    // Claude Code is not installed in the test home: it cannot be told either, unless the process
    // table shows one running (another test's fake agent on this machine), which the lookup takes.
    TemporaryHome home;
    const auto claude = awaitReal(AgentInstallCenter::liveReadiness(AgentCLI::claude));
    if (RunningAgentProcesses::candidates({"claude"}).empty()) {
        EXPECT_EQ(claude, std::nullopt);
    }
    // Codex installed but not logged in.
    home.tool(".local/bin/codex", "#!/bin/sh\n[ \"$1\" = --version ] && echo 0.9.0 && exit 0\nexit 1\n");
    // The fake tool answers --version with 0.9.0 and exits with 1 for anything else. It therefore
    // counts as installed while its login check fails, which gives false and not an empty answer.
    EXPECT_EQ(awaitReal(AgentInstallCenter::liveReadiness(AgentCLI::codex)), std::optional<bool>(false));
}
