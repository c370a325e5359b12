// The model's daemon launch: which daemon it runs with which command line, environment and identity,
// when it does not start one, the runtime check before every start, the stand-in daemon started,
// restarted and stopped through the supervisor, and the bounded wait.

#include "app/Agents/AgentText.hpp"
#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/FakeDesktopOpener.hpp"
#include "testing/StandInDaemon.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using platform::Async;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// The environment a running process was started with.
std::map<std::string, std::string> environmentOf(std::int32_t pid) {
    // The kernel gives the environment as it was when the program was started, with a zero byte
    // after each entry, hence the binary read. If the process is gone the stream yields nothing
    // and the map is empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // Walks the entries by their zero bytes. For "A=1", zero, "B=2", zero (8 bytes) the first end
    // is 3 and start becomes 4; the second end is 7 and start becomes 8, which ends the loop.
    while (start < bytes.size()) {
        auto end = bytes.find('\0', start);
        // A last entry without a zero byte runs to the end of the data. Left at npos, end + 1
        // would wrap to 0 and the loop would begin again.
        if (end == std::string::npos)
            end = bytes.size();
        auto entry = bytes.substr(start, end - start);
        // Only the first "=" separates name and value, so a value may contain more of them. An
        // entry without one is skipped.
        if (auto equals = entry.find('='); equals != std::string::npos)
            out[entry.substr(0, equals)] = entry.substr(equals + 1);
        start = end + 1;
    }
    return out;
}

/// A copy of the runtime the build assembled and signed, in `dir`.
BundledPeltoRuntime copiedRuntime(const zentrova::testing::TempDir& dir) {
    // Tests that alter the runtime work on this copy, because the assembled one is shared by the
    // other tests.
    auto source = BundledPeltoRuntime::defaultResourceDirectory() / "zentrova-runtime";
    auto target = dir / "resources/zentrova-runtime";
    // The copy creates the target folder itself but not the folders above it.
    fs::create_directories(target.parent_path());
    // Links are copied as links, so the copy has the same tree shape as the source instead of
    // duplicated files.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto runtime = BundledPeltoRuntime::load(dir / "resources");
    EXPECT_TRUE(runtime);
    return *runtime;
}

// Stands in for the terminal opener: it records each command in order, or throws when a failure
// text is set. A command that failed is not recorded.
class ScriptedTerminal final : public TerminalCommandOpening {
public:
    void open(const std::string& command) override {
        if (!failure.empty())
            throw std::runtime_error(failure);
        opened.push_back(command);
    }
    // Empty means that opening succeeds; otherwise this is the text of the exception, which the
    // model is expected to show.
    std::string failure;
    std::vector<std::string> opened;
};

} // namespace

TEST(ZentrovaModelDaemonLaunchTest, LogFolderAndTerminalLogin) {
    ModelFixture f;
    auto desktop = std::make_shared<zentrova::testing::FakeDesktopOpener>();
    auto terminal = std::make_shared<ScriptedTerminal>();
    auto parts = f.parts();
    parts.desktopOpener = desktop;
    parts.terminalCommandOpener = terminal;
    auto model = f.build(std::move(parts));
    // The folder is not created by the test, so its presence afterwards comes from this call.
    model->openLogs();
    EXPECT_TRUE(fs::is_directory(f.home / "logs"));
    EXPECT_EQ(desktop->opened, std::vector<fs::path>{f.home / "logs"});
    EXPECT_EQ(model->errorMessage().peek(), std::nullopt);
    // No opener started (xdg-open missing): the error line says so and names the folder.
    desktop->answer = false;
    model->openLogs();
    EXPECT_EQ(
        model->errorMessage().peek(),
        AppResources::tr("没能打开日志文件夹（找不到 xdg-open）。日志在：%@", {(f.home / "logs").string()}));

    // Every link and "打开" / "在文件管理器中显示" of the interface goes the same way: opened, nothing
    // is said; not opened, the error line says what did not happen and where a file is.
    const fs::path file = f.home / "inbox" / "photo.png";
    // `call` is one way of opening something through the model's opener, and `said` is the full
    // error line expected when the desktop refuses.
    struct Case {
        std::function<bool(platform::DesktopOpening&)> call;
        std::string said;
    };
    const std::vector<Case> cases{
        {[&](platform::DesktopOpening& o) { return o.open(file); },
         AppResources::tr("没能打开文件（找不到 xdg-open）。文件在：%@", {file.string()})},
        {[&](platform::DesktopOpening& o) { return o.reveal(file); },
         AppResources::tr("没能在文件管理器中显示（找不到 xdg-open）。文件在：%@", {file.string()})},
        {[](platform::DesktopOpening& o) { return o.openURL("https://github.com/openai/codex"); },
         AppResources::tr("没能打开网页（找不到 xdg-open）。网页在：%@",
                          {"https://github.com/openai/codex"})},
    };
    // Taken from the model rather than using `desktop` directly: the fake only answers, while the
    // opener the model hands out also sets the error line.
    const auto opener = model->desktopOpener();
    for (const auto& c : cases) {
        // Without this the message of the case before would still be there and the success check
        // would fail.
        model->clearError();
        desktop->answer = true;
        EXPECT_TRUE(c.call(*opener));
        EXPECT_EQ(model->errorMessage().peek(), std::nullopt) << c.said;
        desktop->answer = false;
        EXPECT_FALSE(c.call(*opener));
        EXPECT_EQ(model->errorMessage().peek(), c.said);
    }
    // The address case runs twice, once accepted and once refused, and both attempts reach the
    // fake.
    EXPECT_EQ(desktop->openedURLs.size(), 2u) << "the address went to the desktop's opener";

    model->openTerminalLogin("claude login");
    EXPECT_EQ(terminal->opened, std::vector<std::string>{"claude login"});
    EXPECT_EQ(model->statusMessage().peek(), AppResources::tr("已在终端打开登录命令"));
    terminal->failure = "no visible terminal";
    model->openTerminalLogin("claude login");
    EXPECT_EQ(model->errorMessage().peek(), AppResources::tr("无法打开终端登录：") + "no visible terminal");
}

TEST(ZentrovaModelDaemonLaunchTest, LaunchPlans) {
    zentrova::testing::TempDir dir("runtime");
    const BundledPeltoRuntime runtime{dir.path(), "2.0.0", "u", "v22.0.0"};
    // Used below as the located command, to check that the program never picks itself as the
    // daemon.
    const auto own = platform::ProcessTable::ownExecutable();
    ASSERT_TRUE(own);
    // `commandPath` is the explicit command, `located` is what the first lookup finds and `onPath`
    // what the second one finds. `lookups` counts both kinds together, so it also shows which step
    // ended the search.
    struct Case {
        std::string name;
        std::optional<BundledPeltoRuntime> runtime;
        std::optional<std::string> commandPath;
        std::optional<std::string> located;
        std::optional<std::string> onPath;
        std::optional<PeltoLaunchPlan> plan;
        int lookups;
    };
    // The order is explicit command, built-in runtime, located command, then PATH. The first two
    // need no lookup. An installed command is found by the first lookup (1); when that one returns
    // this very program, PATH is asked as well (2) and its answer is taken. If both find nothing
    // there is no plan.
    const std::vector<Case> cases{
        {"the built-in runtime, no command looked up", runtime, std::nullopt, "/opt/z/zentrova", std::nullopt,
         PeltoLaunchPlan{false, runtime.agentPath(), runtime.daemonArguments(), "2.0.0"}, 0},
        {"an explicit command beats the runtime", runtime, "/opt/z/zentrova", std::nullopt, std::nullopt,
         PeltoLaunchPlan{true, "/opt/z/zentrova", {"daemon", "start-sync"}, "1.2.7"}, 0},
        {"an installed command", std::nullopt, std::nullopt, "/opt/z/zentrova", "/usr/bin/zentrova",
         PeltoLaunchPlan{true, "/opt/z/zentrova", {"daemon", "start-sync"}, "1.2.7"}, 1},
        {"this program is no daemon", std::nullopt, std::nullopt, *own, "/usr/bin/zentrova",
         PeltoLaunchPlan{true, "/usr/bin/zentrova", {"daemon", "start-sync"}, "1.2.7"}, 2},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        int lookups = 0;
        auto parts = f.parts();
        parts.bundledPelto = c.runtime;
        parts.daemonCommandPath = c.commandPath;
        // The result is copied into the lambda, while the counter is captured by reference so that
        // the test can read and reset it.
        parts.commandLocator = [&,
                                located = c.located](const std::string& name) -> std::optional<std::string> {
            // The model looks up agent commands through the same locator; those must not be
            // counted.
            if (name != "zentrova")
                return std::nullopt;
            ++lookups;
            return located;
        };
        parts.pathCommandLocator = [&, onPath = c.onPath](const std::string&) {
            ++lookups;
            return onPath;
        };
        auto model = f.build(std::move(parts));
        // Building the model runs a first refresh, which may look up the command too. The count
        // starts afresh so that it covers launchPlan alone.
        lookups = 0;
        EXPECT_EQ(model->launchPlan(), c.plan) << c.name;
        EXPECT_EQ(lookups, c.lookups) << c.name;
        // An explicit command hides the runtime, so the model reports none even though one was
        // given.
        EXPECT_EQ(model->hasBundledPelto(), c.runtime && !c.commandPath) << c.name;
    }
}

TEST(ZentrovaModelDaemonLaunchTest, DaemonPath) {
    // The runtime folder ends up in front exactly once; its repeats and the empty entry between
    // the two colons are dropped.
    EXPECT_EQ(ZentrovaModel::daemonPath("/opt/r:/usr/bin::/opt/r", std::string("/opt/r")), "/opt/r:/usr/bin");
    // With no runtime folder the text is returned as it came, empty entry and repeats included.
    EXPECT_EQ(ZentrovaModel::daemonPath("/opt/r:/usr/bin::/opt/r", std::nullopt), "/opt/r:/usr/bin::/opt/r");
    // An empty PATH must not leave a colon at the end, since an empty entry means the current
    // folder.
    EXPECT_EQ(ZentrovaModel::daemonPath("", std::string("/opt/r")), "/opt/r");
    // Entries are compared as text, so "/opt/r/" with its slash does not count as a repeat and
    // stays in place.
    EXPECT_EQ(ZentrovaModel::daemonPath("/a:/opt/r/:/b", std::string("/opt/r")), "/opt/r:/a:/opt/r/:/b");
}

TEST(ZentrovaModelDaemonLaunchTest, EnvironmentAndIdentity) {
    ModelFixture f;
    zentrova::testing::TempDir dir("runtime");
    const BundledPeltoRuntime runtime{dir.path(), "2.0.0", "u", "v22.0.0"};
    auto parts = f.parts();
    parts.bundledPelto = runtime;
    // A hostile mixture on purpose: a server address, home and data folder that must be replaced,
    // marks of a surrounding agent session that must vanish, and SHELL and LANG, which must pass
    // through.
    parts.processEnvironmentProvider = [] {
        return std::map<std::string, std::string>{{"ZENTROVA_SERVER_URL", "https://inherited.test"},
                                                  {"HOME", "/nowhere"},
                                                  {"XDG_DATA_HOME", "/elsewhere/share"},
                                                  {"CLAUDECODE", "1"},
                                                  {"CLAUDE_PID", "77"},
                                                  {"CODEX_THREAD_ID", "t-1"},
                                                  {"ZENTROVA_EXPERIMENTAL", "1"},
                                                  {"SHELL", "/bin/sh"},
                                                  {"LANG", "C.UTF-8"}};
    };
    std::map<std::string, std::string> provided{
        {"PATH", dir.path().string() + ":/usr/bin::" + dir.path().string()}};
    // Captured by reference, so clearing `provided` further down changes what the next
    // specification sees.
    parts.daemonEnvironmentProvider = [&] { return provided; };
    parts.commandLocator = [](const std::string& name) -> std::optional<std::string> {
        if (name == "claude")
            return std::string("/tools/claude");
        return std::nullopt;
    };
    auto model = f.build(std::move(parts));

    // The second argument asks for an existing daemon to be replaced and comes back as
    // replaceExistingDaemon; the later call passes false.
    auto spec = model->launchSpecification(*model->launchPlan(), true);
    const auto& env = spec.environment;
    // The model's own address wins over the inherited one, which would send the daemon to another
    // server than the application.
    EXPECT_EQ(env.at("ZENTROVA_SERVER_URL"), "https://relay.test");
    EXPECT_EQ(env.at("HOME"), domain::FileLocationGuard::homeURLForDefaults().string());
    // The daemon's data folder is the one the application reads (its owner claim included).
    EXPECT_EQ(std::filesystem::path(env.at("XDG_DATA_HOME")) / "Zentrova",
              domain::FileLocationGuard::applicationDataDirectory());
    EXPECT_EQ(env.at("ZENTROVA_HOME_DIR"), f.home.path().string());
    EXPECT_EQ(env.at("SHELL"), "/bin/sh");
    EXPECT_FALSE(env.at("USER").empty());
    // The provider's PATH named the runtime folder twice and had an empty entry; the result is the
    // cleaned form that DaemonPath checks.
    EXPECT_EQ(env.at("PATH"), dir.path().string() + ":/usr/bin");
    EXPECT_EQ(env.at("ZENTROVA_DISABLE_CAFFEINATE"), "1");
    EXPECT_EQ(env.at("ZENTROVA_CLAUDE_PATH"), "/tools/claude");
    EXPECT_EQ(env.at("ZENTROVA_BOOT_AGENT"), "0");
    // Inherited as "1" and still set to "0": the value is forced, not merely filled in when
    // absent.
    EXPECT_EQ(env.at("ZENTROVA_EXPERIMENTAL"), "0");
    EXPECT_EQ(env.at("LANG"), "C.UTF-8");
    // Absent altogether, not just empty, because a program may test only whether such a variable
    // exists.
    for (const char* gone : {"CLAUDECODE", "CLAUDE_PID", "CODEX_THREAD_ID"})
        EXPECT_EQ(env.count(gone), 0u) << gone;
    EXPECT_EQ(spec.logURL, f.home / "logs/zentrova-daemon.log");
    EXPECT_EQ(spec.credentialsURL, f.home / "access.key");
    EXPECT_TRUE(spec.replaceExistingDaemon);
    // No settings file exists in this home, so the machine ID is still unknown and the identity
    // carries none instead of an empty text. The version is that of the runtime.
    EXPECT_EQ(spec.identity,
              (DaemonIdentity{*platform::Url::parse("https://relay.test"), "2.0.0", std::nullopt}));

    ZentrovaModelTestPeer::machineID(*model).set("m-1");
    // With no PATH from the provider, a fixed list of system folders is used, and the runtime
    // folder goes in front of it.
    provided.clear();
    spec = model->launchSpecification(*model->launchPlan(), false);
    EXPECT_EQ(spec.identity->machineID, "m-1");
    EXPECT_EQ(spec.environment.at("PATH"), dir.path().string() + ":/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_FALSE(spec.replaceExistingDaemon);

    // An installed command gets the provider's PATH untouched.
    ModelFixture g;
    // For an installed command there is no runtime folder to put first, so the same empty provider
    // gives the system folders alone.
    auto installed = g.parts();
    installed.daemonCommandPath = "/opt/z/zentrova";
    installed.daemonEnvironmentProvider = [] { return std::map<std::string, std::string>{}; };
    auto other = g.build(std::move(installed));
    EXPECT_EQ(other->launchSpecification(*other->launchPlan(), false).environment.at("PATH"),
              "/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST(ZentrovaModelDaemonLaunchTest, StartBlocks) {
    zentrova::testing::TempDir dir("runtime");
    {
        // The braces end this fixture, and with it the model and its supervisor, before the next
        // cases build their own.
        ModelFixture f;
        auto parts = f.parts();
        parts.bundledPelto = BundledPeltoRuntime{dir.path(), "2.0.0", "u", "v22.0.0"};
        auto model = f.build(std::move(parts));
        EXPECT_FALSE(f.await<bool>([&] { return model->startDaemon(false); }));
        EXPECT_EQ(model->daemonStartBlock().peek(), DaemonStartBlock::notPaired());
        EXPECT_EQ(model->daemonProblem(), DaemonStartBlock::notPaired().message());
        // Pairing is checked before the runtime, so a signed-out computer never pays for a
        // signature check.
        EXPECT_EQ(f.checker->checks, 0);
    }
    struct Case {
        InstallationState pelto;
        DaemonStartBlock block;
    };
    // Both cases run without a built-in runtime, so the state of the installed command decides:
    // too old names the version found, missing gives the block for no runtime.
    for (const auto& c :
         {Case{InstallationState::upgradeRequired("0.9.1"), DaemonStartBlock::versionMismatch("0.9.1")},
          Case{InstallationState::missing(), DaemonStartBlock::noRuntime()}}) {
        ModelFixture f;
        auto model = f.build();
        // Set directly, without any file, to get past the pairing check that the first part of the
        // test covers.
        ZentrovaModelTestPeer::credentialsExist(*model).set(true);
        // Changed after build() has waited for the first refresh; earlier, the refresh could
        // overwrite it with its own probe result.
        ZentrovaModelTestPeer::dependencies(*model).update([&](DependencySnapshot& s) { s.pelto = c.pelto; });
        EXPECT_FALSE(f.await<bool>([&] { return model->startDaemon(false); }));
        EXPECT_EQ(model->daemonStartBlock().peek(), c.block);
        EXPECT_FALSE(model->daemonOwned().peek());
    }
}

TEST(ZentrovaModelDaemonLaunchTest, SignOutDuringTheRuntimeCheckStartsNothing) {
    zentrova::testing::TempDir dir("runtime");
    ModelFixture f;
    auto parts = f.parts();
    parts.bundledPelto = BundledPeltoRuntime{dir.path(), "2.0.0", "u", "v22.0.0"};
    // Makes the checker wait inside the check, which opens the moment between check and start that
    // this test needs.
    f.checker->hold.emplace();
    auto model = f.build(std::move(parts));
    ZentrovaModelTestPeer::credentialsExist(*model).set(true);

    // The optional tells "not finished yet" from a finished start that returned false.
    std::optional<bool> result;
    // Spawned instead of awaited, because the test has to act while the start is still waiting for
    // the check.
    platform::Runtime::spawn(f.queue.executor(),
                             [&]() -> Async<void> { result = co_await model->startDaemon(false); });
    // Goes on only once the check is really being held; a sign-out before that would test another
    // path.
    ASSERT_TRUE(f.eventually([&] { return f.checker->waiting.load(); }));
    // Only the generation changes, while credentialsExist stays true. So it must be the changed
    // count that stops the start after the check returns.
    ZentrovaModelTestPeer::signOutGeneration(*model).update([](std::uint64_t& g) { ++g; });
    // The checker's answer is still "passed", so the refusal cannot come from the runtime.
    f.checker->hold->set();
    ASSERT_TRUE(f.eventually([&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    // Ending because of a sign-out is no failure: neither an error line nor a start block is left
    // behind.
    EXPECT_EQ(model->errorMessage().peek(), std::nullopt);
    EXPECT_EQ(model->daemonStartBlock().peek(), std::nullopt);
    EXPECT_FALSE(model->daemonOwned().peek());
    // The supervisor is asked as well, since the model's flag alone would not show a child that
    // had been started.
    EXPECT_EQ(f.await<DaemonState>([&] { return model->daemon().peek()->state(); }), DaemonState::stopped());
}

TEST(ZentrovaModelDaemonLaunchTest, AChangedRuntimeIsRefusedBeforeTheStart) {
    ASSERT_FALSE(zentrova::testing::StandInDaemon::node().empty()) << "node is needed for the runtime check";
    zentrova::testing::TempDir dir("runtime");
    auto runtime = copiedRuntime(dir);
    // An added comment line leaves the script's behaviour as it was, so only a comparison of the
    // bytes can notice it. The runtime was loaded before the change, so the refusal has to come
    // from the check at start.
    std::ofstream(runtime.directory / "pelto/dist/index.mjs", std::ios::app) << "\n// changed\n";
    // Declared before the fixture, so it is destroyed after it and the checker's runner outlives
    // the model.
    platform::CommandRunner runner(5s);
    ModelFixture f;
    auto parts = f.parts();
    parts.bundledPelto = runtime;
    // The real check replaces the scripted one of the fixture, which would let any runtime pass.
    parts.runtimeChecker = std::make_shared<PeltoRuntimeChecker>(runner);
    auto model = f.build(std::move(parts));
    ZentrovaModelTestPeer::credentialsExist(*model).set(true);

    EXPECT_FALSE(f.await<bool>([&] { return model->startDaemon(false); }));
    // Built from two text tables: the outer sentence from the application's, the reason inside it
    // from the agents'.
    const std::string expected =
        AppResources::tr("后台服务无法启动：") +
        AgentText::format("内置运行时签名校验失败（%@）", {AgentText::tr("运行时文件与签名不符")});
    EXPECT_EQ(model->peltoRuntimeProblem().peek(), expected);
    EXPECT_EQ(model->errorMessage().peek(), expected);
    ASSERT_FALSE(model->recentActivity().peek().empty());
    // Searched for instead of compared, as an activity line may hold more than the message. The
    // newest entry is at the front.
    EXPECT_NE(model->recentActivity().peek().front().find(expected), std::string::npos);
    EXPECT_EQ(model->peltoSourceText(), AppResources::tr("内置 · 异常"));
    EXPECT_FALSE(model->daemonOwned().peek());
    // The daemon's state file is missing, so no daemon got as far as writing one.
    EXPECT_FALSE(fs::exists(f.home / "daemon.state.json"));
}

TEST(ZentrovaModelDaemonLaunchTest, TheBuiltInDaemonStartsRestartsAndStops) {
    ASSERT_FALSE(zentrova::testing::StandInDaemon::node().empty())
        << "node is needed for the stand-in daemon";
    platform::CommandRunner runner(5s);
    ModelFixture f;
    // Holds the same machine ID and server address that the model is given, so that daemon and
    // model agree on the identity.
    f.home.write("settings.json", R"({"machineId":"m-1","serverUrl":"https://relay.test"})");
    auto parts = f.parts();
    parts.bundledPelto = BundledPeltoRuntime::load(BundledPeltoRuntime::defaultResourceDirectory());
    ASSERT_TRUE(parts.bundledPelto);
    const std::string runtimeDirectory = parts.bundledPelto->directory.string();
    parts.runtimeChecker = std::make_shared<PeltoRuntimeChecker>(runner);
    // Passes on the PATH of the test run. An unset variable is a null pointer, from which no
    // string may be built, hence the test.
    parts.daemonEnvironmentProvider = [] {
        return std::map<std::string, std::string>{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : ""}};
    };
    auto model = f.build(std::move(parts));
    // The version comes from the runtime itself; no installed command was found in this fixture.
    EXPECT_EQ(model->dependencies().peek().pelto,
              InstallationState::available(model->parts().bundledPelto->peltoVersion));
    ZentrovaModelTestPeer::credentialsExist(*model).set(true);
    ZentrovaModelTestPeer::machineID(*model).set("m-1");

    // True means that the start was accepted, not that the daemon is up; the running state follows
    // later and is waited for.
    EXPECT_TRUE(f.await<bool>([&] { return model->startDaemon(false); }));
    EXPECT_TRUE(model->daemonOwned().peek());
    ASSERT_TRUE(f.eventually([&] { return model->daemonState().peek().is(DaemonState::Kind::running); }))
        << model->daemonState().peek();
    EXPECT_EQ(model->peltoRuntimeProblem().peek(), std::nullopt);
    EXPECT_EQ(model->daemonProblem(), std::nullopt);
    EXPECT_EQ(model->peltoSourceText(), AppResources::tr("内置 · 正常"));
    // In the running state the value is the process ID, kept here to recognise the process after
    // the restart.
    const std::int32_t first = model->daemonState().peek().value;
    const auto env = environmentOf(first);
    EXPECT_EQ(env.at("ZENTROVA_HOME_DIR"), f.home.path().string());
    EXPECT_EQ(env.at("ZENTROVA_DISABLE_CAFFEINATE"), "1");
    // rfind with position 0 can match only at the beginning, so this checks that the runtime
    // folder comes first.
    EXPECT_EQ(env.at("PATH").rfind(runtimeDirectory + ":", 0), 0u) << env.at("PATH");
    EXPECT_TRUE(fs::exists(f.home / "logs/zentrova-daemon.log"));

    // Returns before the restart is done. The state may still say running with the old process for
    // a moment, so the wait asks for a different ID as well.
    model->restartDaemon();
    ASSERT_TRUE(f.eventually([&] {
        return model->daemonState().peek().is(DaemonState::Kind::running) &&
               model->daemonState().peek().value != first;
    })) << model->daemonState().peek();
    EXPECT_FALSE(zentrova::testing::processAlive(first));
    const std::int32_t second = model->daemonState().peek().value;

    // A stop by the user sets a flag that the refresh respects, as the next test shows. The text
    // explains how to start again, but the stop does not count as a problem needing attention.
    model->stopDaemon();
    ASSERT_TRUE(f.eventually([&] { return model->daemonState().peek() == DaemonState::stopped(); }));
    EXPECT_TRUE(f.eventually([&] { return !zentrova::testing::processAlive(second); }));
    EXPECT_TRUE(model->daemonUserStopped().peek());
    EXPECT_FALSE(model->daemonOwned().peek());
    EXPECT_EQ(model->daemonProblem(), AppResources::tr("后台服务已由你停止。点「重启后台服务」可再次启动。"));
    EXPECT_FALSE(model->daemonNeedsAttention());
}

TEST(ZentrovaModelDaemonLaunchTest, TheRefreshStartsTheDaemonOnlyWhenItShould) {
    ASSERT_FALSE(zentrova::testing::StandInDaemon::node().empty())
        << "node is needed for the stand-in daemon";
    platform::CommandRunner runner(5s);
    ModelFixture f;
    f.home.write("settings.json", R"({"machineId":"m-1","serverUrl":"https://relay.test"})");
    auto parts = f.parts();
    parts.bundledPelto = BundledPeltoRuntime::load(BundledPeltoRuntime::defaultResourceDirectory());
    parts.runtimeChecker = std::make_shared<PeltoRuntimeChecker>(runner);
    // The fixture leaves this off; here the refresh itself has to decide about starting.
    parts.autostartDaemon = true;
    auto model = f.build(std::move(parts));
    // Signed out, the first refresh started nothing.
    EXPECT_EQ(model->daemonStartBlock().peek(), std::nullopt);
    EXPECT_FALSE(model->daemonOwned().peek());

    ZentrovaModelTestPeer::credentialsExist(*model).set(true);
    ZentrovaModelTestPeer::machineID(*model).set("m-1");
    // Everything else now speaks for a start, so if none happens it is due to this flag alone.
    ZentrovaModelTestPeer::daemonUserStopped(*model).set(true);
    model->refreshSystemState();
    ASSERT_TRUE(f.eventually([&] { return !model->isRefreshing(); }));
    EXPECT_FALSE(model->daemonOwned().peek());

    ZentrovaModelTestPeer::daemonUserStopped(*model).set(false);
    model->refreshSystemState();
    model->refreshSystemState(); // joins nothing: one refresh at a time
    ASSERT_TRUE(f.eventually([&] { return model->daemonState().peek().is(DaemonState::Kind::running); }))
        << model->daemonState().peek();
    const std::int32_t pid = model->daemonState().peek().value;

    // A running daemon is left alone; one that started before access.key changed is replaced.
    ASSERT_TRUE(f.eventually([&] { return !model->isRefreshing(); }));
    // Called after the previous refresh has ended, since a call during one does nothing. The same
    // process ID afterwards shows that no restart took place.
    model->refreshSystemState();
    ASSERT_TRUE(f.eventually([&] { return !model->isRefreshing(); }));
    EXPECT_EQ(model->daemonState().peek().value, pid);
    EXPECT_EQ(model->activeSessionCount().peek(), 0);

    f.home.write("access.key", "rewritten");
    // The time is moved 10 seconds ahead, so the file is clearly newer than the daemon's start
    // however coarse the file times are.
    fs::last_write_time(f.home / "access.key", fs::file_time_type::clock::now() + 10s);
    model->refreshSystemState();
    // Waiting for "running" alone would succeed at once with the old daemon, so a new process ID
    // is required too.
    ASSERT_TRUE(f.eventually([&] {
        return model->daemonState().peek().is(DaemonState::Kind::running) &&
               model->daemonState().peek().value != pid;
    })) << model->daemonState().peek();
    EXPECT_FALSE(zentrova::testing::processAlive(pid));
}

TEST(ZentrovaModelDaemonLaunchTest, BoundedWaits) {
    // Time moves only when the test advances it, so limits of seconds are checked without waiting
    // for them.
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper(clock);
    struct Case {
        std::chrono::seconds work;
        std::chrono::seconds advance;
        bool finished;
        bool cancelled;
    };
    // The limit is 3 seconds in both. Work of 1 second ends by itself and the caller goes on then;
    // work of 100 seconds is cut off at 3 seconds and has to see the cancellation.
    for (const auto& c : {Case{1s, 1s, true, false}, Case{100s, 3s, false, true}}) {
        bool resumed = false, finished = false, cancelled = false;
        // The work sleeps on the same sleeper as the limit, so a single advance drives both.
        auto work = [&]() -> Async<void> {
            try {
                co_await sleeper.sleep(c.work);
                finished = true;
            } catch (const platform::CancellationError&) {
                cancelled = true;
            }
        };
        platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
            co_await ZentrovaModel::runWithTimeout(3s, work, sleeper);
            resumed = true;
        });
        // Lets both coroutines run up to their sleeps. Advancing before that would move the clock
        // with nobody waiting.
        queue.drain();
        EXPECT_FALSE(resumed);
        // Stops one millisecond short, at 0.999 or 2.999 seconds, to show that the caller does not
        // go on early; the next millisecond reaches the mark exactly.
        sleeper.advance(c.advance - 1ms);
        queue.drain();
        EXPECT_FALSE(resumed);
        sleeper.advance(1ms);
        ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return resumed; }));
        // The caller may go on before the work has noticed its cancellation, so the flags are
        // waited for separately.
        EXPECT_TRUE(zentrova::testing::eventually(
            queue, [&] { return finished == c.finished && cancelled == c.cancelled; }));
        // The losing side must be cleaned up too: in the first case the limit's own sleep would
        // otherwise still have 2 seconds to run.
        EXPECT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 0; }));
    }
}

TEST(ZentrovaModelDaemonLaunchTest, TheDaemonOfAnotherHomeIsStoppedSynchronously) {
    ASSERT_FALSE(zentrova::testing::StandInDaemon::node().empty())
        << "node is needed for the stand-in daemon";
    zentrova::testing::TempDir home("old-home");
    zentrova::testing::StandInDaemon::Options options;
    options.home = home.path();
    zentrova::testing::StandInDaemon daemon(options);
    const auto pid = daemon.pid();
    // A static call that needs no model. It blocks this thread, so its asynchronous work is given
    // the pool and not a queue that this thread would have to drain.
    ZentrovaModel::stopLegacyDaemonSynchronously(home.path(), testsupport::systemClock(),
                                                 testsupport::systemSleeper(), platform::Runtime::pool());
    // Either sign is enough, because an ended child keeps its process ID until its parent has
    // waited for it.
    EXPECT_TRUE(zentrova::testing::eventually(
        [&] { return !zentrova::testing::processAlive(pid) || !daemon.isRunning(); }));
    // Nothing answers in an empty home: the call returns all the same.
    zentrova::testing::TempDir empty("empty-home");
    ZentrovaModel::stopLegacyDaemonSynchronously(empty.path(), testsupport::systemClock(),
                                                 testsupport::systemSleeper(), platform::Runtime::pool());
}
