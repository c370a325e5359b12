// The dependency snapshot over scripted commands and locators, its helpers (developer tools state,
// package versions, version triples), dsh's Node.js advisory and the developer tools installer.

#include "app/Agents/DependencyProbe.hpp"

#include "app/Agents/DeveloperToolsInstaller.hpp"
#include "app/Agents/DeveloperToolsLocator.hpp"
#include "app/System/DshNodeRequirement.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "testing/FakeCommandRunner.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using platform::CommandOutcome;
using RunnerCall = zentrova::testing::FakeCommandRunner::Call;

namespace {

// Most tests here script a Machine, take a snapshot from it and compare both the reported states
// and how often a program was run, since a needless run is also a failure. Machine joins its
// tables to the probe through the collaborators and the fake runner, which look entries up when
// called, so a test fills the tables before it takes the snapshot. Coroutines are driven to their
// result by dependencyAwait. The static helpers are called directly with tables of cases, and
// package lookups work on real files and symlinks in a temporary folder.
template <typename T>
T dependencyAwait(platform::Async<T> operation) {
    return awaitReal<T>(std::move(operation));
}

/// A machine of scripted tools: a table from "executable args" to an outcome; anything else fails.
struct Machine {
    // The key is the executable and its arguments joined by single spaces, as respond builds it,
    // for example "/t/codex login status".
    std::map<std::string, CommandOutcome> answers;
    // Both locators read this table: commandLocator by command name, agentLocator by the agent's
    // raw value. One entry can therefore answer for both.
    std::map<std::string, std::string> located;
    // With the default xcode-select answer, this folder and the executable git below it make the
    // developer tools count as present unless a test changes one of them.
    std::set<std::string> existing{"/Dev"};
    std::set<std::string> executable{"/Dev/usr/bin/git"};
    zentrova::testing::FakeCommandRunner runner;

    Machine() {
        answers["/usr/bin/xcode-select -p"] = {0, "/Dev\n", "", false};
        // The callback keeps this, as do the lambdas in collaborators(), so a Machine must stay in
        // place and outlive the probes made from it. A copy would still answer from the original's
        // tables.
        runner.respond = [this](const RunnerCall& call) {
            std::string key = call.executable;
            for (const auto& a : call.arguments)
                key += " " + a;
            auto it = answers.find(key);
            // An unscripted command ends like an unknown command in a shell, with 127, and names
            // its key in the error text, so a forgotten answer shows up as a failed tool.
            return it == answers.end() ? CommandOutcome{127, "", "not scripted: " + key, false} : it->second;
        };
    }
    DependencyProbe::Collaborators collaborators() {
        DependencyProbe::Collaborators c;
        // LoginStatesOfCodexAndClaude expects this folder at the front of the PATH handed to the
        // version query.
        c.nodeDirectoryProvider = [] { return std::optional<std::string>("/node/bin"); };
        c.commandLocator = [this](const std::string& name) -> std::optional<std::string> {
            auto it = located.find(name);
            return it == located.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        c.agentLocator = [this](AgentCLI agent) -> std::optional<AgentLocation> {
            auto it = located.find(AgentCLIs::rawValue(agent));
            if (it == located.end())
                return std::nullopt;
            return AgentLocation{it->second, AgentLocationSource::path};
        };
        c.fileExists = [this](const std::string& p) { return existing.count(p) > 0; };
        c.isExecutable = [this](const std::string& p) { return executable.count(p) > 0; };
        return c;
    }
    // The probe is local, which works because the await returns only once the snapshot is
    // complete. Each call makes a new probe, while runner.calls keeps growing.
    DependencySnapshot snapshot() {
        DependencyProbe probe(runner, collaborators());
        return dependencyAwait(probe.snapshot());
    }
    // Counts by executable alone, whatever the arguments, so a version query and a login query to
    // the same tool make 2.
    int callsTo(const std::string& executablePath) const {
        int n = 0;
        for (const auto& c : runner.calls)
            n += c.executable == executablePath;
        return n;
    }
};

} // namespace

TEST(DependencyProbeTest, LoginStatesOfCodexAndClaude) {
    struct Case {
        std::string name;
        CommandOutcome version;
        // None leaves the login query unscripted. Should the probe ask anyway, the call count
        // becomes 2 and the case fails.
        std::optional<CommandOutcome> login;
        InstallationState expected;
        bool loginAsked;
    };
    // A version query that times out still counts as available, with empty text and no login
    // query, whereas a non-zero exit means missing. A login query that times out means login
    // missing even though its exit code is 0. The version text is trimmed: " codex-cli 0.5.0\n"
    // becomes "codex-cli 0.5.0".
    const std::vector<Case> cases{
        {"logged in",
         {0, " codex-cli 0.5.0\n", "", false},
         CommandOutcome{0, "", "", false},
         InstallationState::available("codex-cli 0.5.0"),
         true},
        {"not logged in",
         {0, "0.5.0", "", false},
         CommandOutcome{1, "", "", false},
         InstallationState::loginMissing(),
         true},
        {"login query hangs",
         {0, "0.5.0", "", false},
         CommandOutcome{0, "", "", true},
         InstallationState::loginMissing(),
         true},
        {"version hangs", {-1, "", "", true}, std::nullopt, InstallationState::available(""), false},
        {"version fails", {2, "", "", false}, std::nullopt, InstallationState::missing(), false},
    };
    for (const auto& c : cases) {
        // A fresh Machine for each case starts the call count at zero.
        Machine m;
        m.located["codex"] = "/t/codex";
        m.answers["/t/codex --version"] = c.version;
        if (c.login)
            m.answers["/t/codex login status"] = *c.login;
        auto s = m.snapshot();
        EXPECT_EQ(s.codex, c.expected) << c.name;
        EXPECT_EQ(m.callsTo("/t/codex"), c.loginAsked ? 2 : 1) << c.name;
        EXPECT_EQ(s.claude, InstallationState::missing());
    }
    Machine m;
    m.located["claude"] = "/t/claude";
    m.answers["/t/claude --version"] = {0, "2.0.1 (Claude Code)", "", false};
    // Claude is asked with "auth status", where Codex is asked with "login status".
    m.answers["/t/claude auth status"] = {1, "", "", false};
    // The PATH check on calls[1] relies on exactly one command being recorded before Claude's
    // version query, so a change in the probe's order of commands shows up there.
    auto s = m.snapshot();
    EXPECT_EQ(s.claude, InstallationState::loginMissing());
    // The version probe runs in the augmented environment with the probe's node folder first.
    EXPECT_EQ(m.runner.calls[1].environment->at("PATH").rfind("/node/bin:", 0), 0u);
    EXPECT_FALSE(s.hasUsableAgent());
}

TEST(DependencyProbeTest, RuntimeVersionFromPackageOrOutput) {
    TemporaryHome home;
    auto bin = home.tool("lib/node_modules/zentrova/bin/zentrova.js");
    std::filesystem::create_directories(home.dir.path() / "bin");
    // The link mirrors a global npm install: the command in bin points into the package folder,
    // and package.json can only be found from the resolved target.
    std::filesystem::create_symlink(bin, home.dir.path() / "bin/zentrova");
    struct Case {
        std::optional<std::string> package;
        CommandOutcome output;
        InstallationState expected;
        // Zero when package.json already gave the version, so the program is not started at all.
        int runs;
    };
    // Both 1.3.0 and 1.1.0 ask for an upgrade, so a newer version is turned down just as an older
    // one is. "version 1.2" holds no full triple and counts as missing, as does a failed run, even
    // though it printed 1.2.7.
    const std::vector<Case> cases{
        {R"({"name":"zentrova","version":"1.2.7"})", {}, InstallationState::available("1.2.7"), 0},
        {R"({"name":"zentrova","version":"1.3.0"})", {}, InstallationState::upgradeRequired("1.3.0"), 0},
        {std::nullopt, {0, "zentrova version: 1.2.7\n", "", false}, InstallationState::available("1.2.7"), 1},
        {std::nullopt, {0, "zentrova 1.1.0", "", false}, InstallationState::upgradeRequired("1.1.0"), 1},
        {std::nullopt, {0, "version 1.2", "", false}, InstallationState::missing(), 1},
        {std::nullopt, {1, "1.2.7", "", false}, InstallationState::missing(), 1},
    };
    for (const auto& c : cases) {
        // The cases share one folder, so the previous case's package.json has to go first.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(home.dir.path() / "lib/node_modules/zentrova/package.json");
        if (c.package)
            home.dir.write("lib/node_modules/zentrova/package.json", *c.package);
        Machine m;
        m.located["zentrova"] = (home.dir.path() / "bin/zentrova").string();
        m.answers[m.located["zentrova"] + " --version"] = c.output;
        EXPECT_EQ(m.snapshot().pelto, c.expected) << c.output.standardOutput;
        EXPECT_EQ(m.callsTo(m.located["zentrova"]), c.runs);
    }
}

TEST(DependencyProbeTest, GitNeedsTheDeveloperTools) {
    // Git is located and executable here, yet it must not be run: on macOS without the tools,
    // /usr/bin/git is a stub that prompts to install them.
    Machine none;
    none.answers["/usr/bin/xcode-select -p"] = {2, "", "error", false};
    none.located["git"] = "/usr/bin/git";
    none.executable.insert("/usr/bin/git");
    auto s = none.snapshot();
    EXPECT_EQ(s.commandLineTools, InstallationState::missing());
    EXPECT_EQ(s.git, InstallationState::missing());
    EXPECT_EQ(none.callsTo("/usr/bin/git"), 0);

    // The located git fails; the developer folder's git answers.
    Machine tools;
    tools.located["git"] = "/opt/git";
    tools.answers["/opt/git --version"] = {1, "", "", false};
    tools.answers["/Dev/usr/bin/git --version"] = {0, "git version 2.39.5\n", "", false};
    auto t = tools.snapshot();
    EXPECT_EQ(t.commandLineTools, InstallationState::available("/Dev"));
    EXPECT_EQ(t.git, InstallationState::available("git version 2.39.5"));
}

TEST(DependencyProbeTest, OtherAgentsAreOnlyLocated) {
    Machine m;
    const auto kimiNames = AgentCLIs::binaryNames(AgentCLI::kimi);
    // The two locators may look Kimi up under different names, so the last binary name and "kimi"
    // are both filled in.
    m.located[kimiNames.back()] = "/t/kimi";
    m.located["dsh"] = "/t/dsh";
    m.located["kimi"] = "/t/kimi";
    auto s = m.snapshot();
    // Available without a version text, because these agents are not run; the zero calls to /t/dsh
    // below confirm it.
    EXPECT_EQ(s.dsh, InstallationState::available());
    EXPECT_EQ(s[AgentCLI::kimi], InstallationState::available());
    EXPECT_EQ(s.others.size(), 13u);
    // Claude has a field of its own in the snapshot and must not appear a second time among the
    // others.
    EXPECT_EQ(s.others.count(AgentCLI::claude), 0u);
    EXPECT_EQ(s[AgentCLI::qwen], InstallationState::missing());
    // An agent that was not found has no entry in locations at all, so callers must look before
    // using at().
    EXPECT_EQ(s.locations.count(AgentCLI::hermes), 0u);
    EXPECT_EQ(s.locations.at(AgentCLI::dsh).path, "/t/dsh");
    // Being located is enough for these agents to count as usable, unlike Claude with its login
    // missing in the test above.
    EXPECT_TRUE(s.hasUsableAgent());
    EXPECT_EQ(m.callsTo("/t/dsh"), 0);
    EXPECT_EQ(s.agents().size(), 19u);
    EXPECT_EQ(s.agents()[2].id(), "dsh");
}

TEST(DependencyProbeTest, LocatingRunsOffTheStrand) {
    // Locating may run the login shell and npm, which block their thread: never the probe's strand.
    Machine m;
    m.located["codex"] = "/t/codex";
    m.located["dsh"] = "/t/dsh";
    m.answers["/t/codex --version"] = {0, "0.5.0", "", false};
    m.answers["/t/codex login status"] = {0, "", "", false};
    // The wrappers need the probe, but the probe is built from the wrappers, so they reach it
    // through this pointer. It is set before snapshot() starts; a locator called from the
    // constructor would still find it null.
    const DependencyProbe* probe = nullptr;
    // Atomic because the locators may run on other threads than the test's.
    std::atomic<int> calls{0}, onStrand{0};
    const auto watch = [&] {
        ++calls;
        onStrand += probe->isOnStrand() ? 1 : 0;
    };
    auto c = m.collaborators();
    // inner is a copy of the old locator, taken before the assignment replaces it. Reading
    // c.commandLocator inside the lambda instead would make it call itself without end.
    c.commandLocator = [&, inner = c.commandLocator](const std::string& name) {
        watch();
        return inner(name);
    };
    c.agentLocator = [&, inner = c.agentLocator](AgentCLI agent) {
        watch();
        return inner(agent);
    };
    c.nodeDirectoryProvider = [&, inner = c.nodeDirectoryProvider] {
        watch();
        return inner();
    };
    DependencyProbe located(m.runner, c);
    probe = &located;
    auto s = dependencyAwait(located.snapshot());
    EXPECT_EQ(s.codex, InstallationState::available("0.5.0"));
    EXPECT_EQ(s.dsh, InstallationState::available());
    EXPECT_EQ(s.locations.at(AgentCLI::dsh).path, "/t/dsh");
    // Without this check the next one would also pass if no locator had run.
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(onStrand.load(), 0);
}

TEST(DependencyProbeTest, SnapshotEquality) {
    DependencySnapshot a, b;
    // The two maps are filled in opposite order, and the snapshots must still be equal.
    a.others[AgentCLI::kimi] = InstallationState::available();
    a.others[AgentCLI::qwen] = InstallationState::missing();
    b.others[AgentCLI::qwen] = InstallationState::missing();
    b.others[AgentCLI::kimi] = InstallationState::available();
    EXPECT_EQ(a, b);
    // The version text takes part in the comparison, not just the kind of state.
    b.others[AgentCLI::kimi] = InstallationState::available("1");
    EXPECT_NE(a, b);
}

TEST(DependencyProbeTest, CommandLineToolsState) {
    struct Case {
        CommandOutcome outcome;
        bool exists;
        bool gitExecutable;
        InstallationState expected;
    };
    // Each row after the first breaks one condition: git not executable, a timeout despite exit
    // code 0, empty output, a failing exit code, and a folder that does not exist.
    const std::vector<Case> cases{
        {{0, "/Dev\n", "", false}, true, true, InstallationState::available("/Dev")},
        {{0, "/Dev\n", "", false}, true, false, InstallationState::missing()},
        {{0, "/Dev", "", true}, true, true, InstallationState::missing()},
        {{0, "", "", false}, true, true, InstallationState::missing()},
        {{1, "/Dev", "", false}, true, true, InstallationState::missing()},
        {{0, "/Dev", "", false}, false, true, InstallationState::missing()},
    };
    for (const auto& c : cases) {
        zentrova::testing::FakeCommandRunner runner;
        runner.respond = [&](const RunnerCall&) { return c.outcome; };
        // The predicates accept only the exact paths, so "/Dev\n" has to be trimmed before the
        // folder is checked and before git's path is built from it.
        auto state = dependencyAwait(DependencyProbe::commandLineToolsState(
            runner, [&](const std::string& p) { return c.exists && p == "/Dev"; },
            [&](const std::string& p) { return c.gitExecutable && p == "/Dev/usr/bin/git"; }));
        EXPECT_EQ(state, c.expected);
    }
    // The Linux answer: "/" when /usr/bin/git is executable, the system's tools, with no folder to show.
    zentrova::testing::FakeCommandRunner inner;
    DeveloperToolsLocator present(inner, [] { return true; });
    EXPECT_EQ(dependencyAwait(DependencyProbe::commandLineToolsState(present)),
              InstallationState::available());
    DeveloperToolsLocator absent(inner, [] { return false; });
    EXPECT_EQ(dependencyAwait(DependencyProbe::commandLineToolsState(absent)), InstallationState::missing());
    // The locator gave both answers itself and passed nothing on to the runner it wraps.
    EXPECT_TRUE(inner.calls.empty());
    // This part uses a real runner on the real system, so it needs developer tools on the machine
    // that runs the tests.
    platform::CommandRunner real(std::chrono::seconds(4));
    DeveloperToolsLocator linux(real);
    EXPECT_TRUE(dependencyAwait(DependencyProbe::developerToolsPresent(linux)));
}

TEST(DependencyProbeTest, InstalledPackageVersionSearchesFourFolders) {
    zentrova::testing::TempDir dir;
    // <prefix>/bin/tool -> <prefix>/lib/node_modules/tool/bin/tool.js
    auto target = writeExecutable(dir / "lib/node_modules/tool/bin/tool.js", "");
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_symlink(target, dir / "bin/tool");
    dir.write("lib/node_modules/tool/package.json", R"({"name":"tool","version":"3.1.4"})");
    // The search starts in the folder of the resolved target, so this file is met first. Its name
    // is not "tool", so it is passed over and 3.1.4 comes from the folder above.
    dir.write("lib/node_modules/tool/bin/package.json", R"({"name":"other","version":"9"})");
    EXPECT_EQ(DependencyProbe::installedPackageVersion((dir / "bin/tool").string(), "tool"), "3.1.4");
    // The name matches but the version is a number, not a string. The search ends there with none
    // and does not go on to the 1.0.0 one folder higher.
    dir.write("lib/node_modules/tool/package.json", R"({"name":"tool","version":3})");
    dir.write("lib/node_modules/package.json", R"({"name":"tool","version":"1.0.0"})");
    EXPECT_EQ(DependencyProbe::installedPackageVersion((dir / "bin/tool").string(), "tool"), std::nullopt);
    std::filesystem::remove(dir / "lib/node_modules/tool/package.json");
    EXPECT_EQ(DependencyProbe::installedPackageVersion((dir / "bin/tool").string(), "tool"), "1.0.0");
    // Four levels up is out of reach.
    auto deep = writeExecutable(dir / "a/b/c/d/tool", "");
    // The folders searched for a/b/c/d/tool are d, c, b and a; this file lies in the fifth.
    dir.write("package.json", R"({"name":"tool","version":"0.0.1"})");
    EXPECT_EQ(DependencyProbe::installedPackageVersion(deep.string(), "tool"), std::nullopt);
}

TEST(DependencyProbeTest, FirstSemanticVersion) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"v22.15.0", "22.15.0"},   {"2.1", std::nullopt},       {"1.2.3.4", "1.2.3"},
        {"22.1.0-beta", "22.1.0"}, {"no digits", std::nullopt}, {"tool 10.20.30 (x 1.2.3)", "10.20.30"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DependencyProbe::firstSemanticVersion(text), expected) << text;
}

TEST(DependencyProbeTest, DshNodeRequirement) {
    using V = DshNodeRequirement::Version;
    // The leading "v" is required here, unlike in firstSemanticVersion. A missing patch number
    // counts as 0, and an empty part is skipped, so "v22..15" reads as 22, 15, 0. A major version
    // alone or a part that is not a number gives none.
    const std::vector<std::pair<std::string, std::optional<V>>> parses{
        {"v22.15.0\n", V{22, 15, 0}}, {"22.15.0", std::nullopt},          {"v22", std::nullopt},
        {"v22.15", V{22, 15, 0}},     {"v22.15.0-nightly", V{22, 15, 0}}, {"v22.x.1", std::nullopt},
        {"v22..15", V{22, 15, 0}},
    };
    for (const auto& [text, expected] : parses)
        EXPECT_EQ(DshNodeRequirement::parse(text), expected) << text;
    // 22.15.0 itself is new enough, and a version that cannot be read gives no notice, just like
    // no version at all.
    for (const char* quiet : {"v22.15.0", "v23.0.0", "nonsense"})
        EXPECT_EQ(DshNodeRequirement::notice(std::string(quiet)), std::nullopt) << quiet;
    EXPECT_EQ(DshNodeRequirement::notice(std::nullopt), std::nullopt);
    // The minor number decides before the patch number: 22.14.9 is below 22.15.0 despite its
    // higher patch.
    EXPECT_TRUE(DshNodeRequirement::notice(std::string("v22.14.9")));
    auto old = DshNodeRequirement::notice(std::string("v18.20.4"));
    ASSERT_TRUE(old);
    EXPECT_NE(old->find("v18.20.4"), std::string::npos);
    EXPECT_NE(old->find(DshNodeRequirement::installLine), std::string::npos);
}

TEST(DependencyProbeTest, DeveloperToolsInstaller) {
    struct Case {
        CommandOutcome outcome;
        bool detected;
        std::optional<std::string> failure;
        int detectCalls;
    };
    // Exit code 0 succeeds without detection. A failure that says "already installed", in either
    // output and in any letter case, succeeds only if detection confirms it. Other failures are
    // reported without detection, even where it would have found the tools, and a timeout has its
    // own message.
    const std::vector<Case> cases{
        {{0, "", "", false}, false, std::nullopt, 0},
        {{1, "", "xcode-select: error: Command Line Tools are ALREADY INSTALLED", false},
         true,
         std::nullopt,
         1},
        {{1, "already installed", "", false}, false, T("安装失败"), 1},
        {{1, "", "something else", false}, true, T("安装失败"), 0},
        {{-1, "", "", true}, true, T("超时"), 0},
    };
    for (const auto& c : cases) {
        zentrova::testing::FakeCommandRunner runner;
        runner.respond = [&](const RunnerCall&) { return c.outcome; };
        int calls = 0;
        // The coroutine reaches calls and c through the lambda object, a temporary that lives
        // until the end of this full expression. The await must therefore stay inside it.
        auto result =
            dependencyAwait(DeveloperToolsInstaller::install(runner, [&]() -> platform::Async<bool> {
                ++calls;
                co_return c.detected;
            }));
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(calls, c.detectCalls);
        // at(0) also fails the test, by throwing, if no command was run.
        EXPECT_EQ(runner.calls.at(0).timeout, std::chrono::seconds(30));
    }
    // On Linux: success when the tools are there, else the failure.
    zentrova::testing::FakeCommandRunner inner;
    DeveloperToolsLocator present(inner, [] { return true; });
    EXPECT_TRUE(dependencyAwait(DeveloperToolsInstaller::install(present, []() -> platform::Async<bool> {
                    co_return true;
                })).succeeded());
    DeveloperToolsLocator absent(inner, [] { return false; });
    EXPECT_EQ(dependencyAwait(DeveloperToolsInstaller::install(
                                  absent, []() -> platform::Async<bool> { co_return false; }))
                  .failure,
              T("安装失败"));
}
