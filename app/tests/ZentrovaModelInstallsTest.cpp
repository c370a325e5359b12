// Installing the setup flow's components: what counts as missing, the order and one at a time, no
// npm, time-outs and failures joined into one text, the runtime that is never fetched, and a real run
// of a fake npm.

#include "app/Localization/AppResources.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "platform/process/CommandRunner.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeCommandRunner.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;
using Component = ZentrovaModel::InstallableComponent;

namespace {

// The baseline the tests start from: each field set here is available, so the missing list is
// empty until a test changes a field.
DependencySnapshot complete() {
    DependencySnapshot s;
    s.pelto = s.codex = s.claude = s.git = s.commandLineTools = InstallationState::available("1");
    return s;
}

TEST(ZentrovaModelInstallsTest, WhatCountsAsMissing) {
    struct Case {
        const char* what;
        std::function<void(DependencySnapshot&)> change;
        std::vector<Component> missing;
    };
    // The runtime is judged more strictly than the agents: a runtime still checking, or one that
    // needs an upgrade, is listed as missing, while Claude Code still checking and Codex without a
    // login are not. An agent that is installed but logged out has nothing to install.
    const Case cases[] = {
        {"nothing", [](DependencySnapshot&) {}, {}},
        {"the runtime still checking",
         [](auto& s) { s.pelto = InstallationState::checking(); },
         {Component::pelto}},
        {"the runtime too old",
         [](auto& s) { s.pelto = InstallationState::upgradeRequired("1.0"); },
         {Component::pelto}},
        {"Codex not logged in", [](auto& s) { s.codex = InstallationState::loginMissing(); }, {}},
        {"Claude Code still checking", [](auto& s) { s.claude = InstallationState::checking(); }, {}},
        {"everything missing, in order",
         [](auto& s) { s.commandLineTools = s.claude = s.codex = s.pelto = InstallationState::missing(); },
         {Component::pelto, Component::codex, Component::claude, Component::commandLineTools}},
    };
    for (const auto& c : cases) {
        // Each case changes its own fresh copy, so no change carries over to the next row.
        auto snapshot = complete();
        c.change(snapshot);
        // The vectors are compared element by element, so the order counts too. The last case
        // expects runtime, Codex, Claude Code, tools, whatever order the fields were assigned in.
        EXPECT_EQ(ZentrovaModel::missingComponents(snapshot), c.missing) << c.what;
    }
}

/// A model whose installs run through a scripted runner, with "npm" found unless told otherwise.
struct InstallWorld {
    // The lambda handed to `world` reads `runner` and `dir` through `this`, so both must already
    // be constructed when `world` is initialised.
    explicit InstallWorld(bool npmFound = true, bool runtime = false)
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this, npmFound, runtime](auto& p) {
            p.installRunner = runner;
            // Only "npm" is ever found, so the result does not depend on what the machine running
            // the test has installed.
            p.commandLocator = [npmFound](const std::string& name) -> std::optional<std::string> {
                if (name == "npm" && npmFound)
                    return "/opt/node/bin/npm";
                return std::nullopt;
            };
            if (runtime)
                p.bundledPelto = BundledPeltoRuntime{dir.path(), "1.2.7", "u", "v22.0.0"};
        }) {}
    ZentrovaModel& model() { return *world.model; }
    /// Runs `body` on the main queue and waits until no installation runs.
    void install(const std::function<void(ZentrovaModel&)>& body) {
        // The model turns `isWorking` on before `installComponents` returns, so the wait below
        // cannot end before an accepted installation has begun. It also waits for `isRefreshing`
        // to clear, so that the checks afterwards see a settled model.
        world.onMain([&] { body(model()); });
        EXPECT_TRUE(zentrova::testing::eventually(
            ModelWorld::queue(), [&] { return !model().isWorking().peek() && !model().isRefreshing(); }));
    }
    // Each recorded call as one flat list, the executable first and its arguments after it, for
    // example {"/usr/bin/xcode-select", "--install"}.
    std::vector<std::vector<std::string>> commands() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : runner->calls) {
            auto line = call.arguments;
            line.insert(line.begin(), call.executable);
            out.push_back(line);
        }
        return out;
    }

    // Keep `dir` and `runner` declared before `world`: members are built in declaration order and
    // destroyed in reverse, so both exist before the model and outlast it.
    zentrova::testing::TempDir dir{"runtime"};
    std::shared_ptr<zentrova::testing::FakeCommandRunner> runner =
        std::make_shared<zentrova::testing::FakeCommandRunner>();
    ModelWorld world;
};

// The first element is the path the locator in `InstallWorld` returns for "npm"; the two must be
// changed together.
const std::vector<std::string> codexInstall{"/opt/node/bin/npm", "install", "-g", "@openai/codex"};
const std::vector<std::string> claudeInstall{"/opt/node/bin/npm", "install", "-g",
                                             "@anthropic-ai/claude-code"};

TEST(ZentrovaModelInstallsTest, NothingMissingAndNoNpm) {
    InstallWorld present;
    ZentrovaModelTestPeer::dependencies(present.model()).set(complete());
    EXPECT_FALSE(present.model().hasInstallableComponents());
    present.install([](auto& m) { m.installMissingComponents(); });
    EXPECT_EQ(present.model().statusMessage().peek(), AppResources::tr("没有需要安装的组件"));
    EXPECT_TRUE(present.runner->calls.empty());

    // Without npm: an npm component installs nothing at all, the developer tools alone still do.
    InstallWorld noNpm(false);
    // An old error is planted so that the checks below show it first replaced by the npm message
    // and then cleared by an installation that succeeds.
    ZentrovaModelTestPeer::errorMessage(noNpm.model()).set("earlier");
    // The developer tools come first in the request and need no npm, yet no command runs: npm is
    // looked for before the whole batch, not when its turn comes.
    noNpm.install([](auto& m) { m.installComponents({Component::commandLineTools, Component::codex}); });
    EXPECT_EQ(noNpm.model().errorMessage().peek(),
              AppResources::tr("未找到 npm。请先安装 Node.js（nodejs.org），再回来点击安装。"));
    EXPECT_TRUE(noNpm.runner->calls.empty());
    noNpm.install([](auto& m) { m.installComponents({Component::commandLineTools}); });
    EXPECT_EQ(noNpm.commands(),
              (std::vector<std::vector<std::string>>{{"/usr/bin/xcode-select", "--install"}}));
    EXPECT_EQ(noNpm.model().errorMessage().peek(), std::nullopt);
}

TEST(ZentrovaModelInstallsTest, OneAfterTheOtherWithFailuresJoinedInOrder) {
    InstallWorld w;
    // Outcomes are chosen by the last argument, which is the package name for npm. The last field
    // of the outcome marks a time-out, and only Claude Code sets it, so only its entry in the
    // message reads as timed out.
    w.runner->respond = [](const zentrova::testing::FakeCommandRunner::Call& call) {
        if (call.arguments.back() == "@openai/codex")
            return platform::CommandOutcome{1, "", "E404", false};
        if (call.arguments.back() == "@anthropic-ai/claude-code")
            return platform::CommandOutcome{-1, "", "", true};
        // Reached by `xcode-select`, whose last argument is "--install".
        return platform::CommandOutcome{1, "", "no tools", false};
    };
    w.install([&](auto& m) {
        m.installComponents(
            {Component::pelto, Component::codex, Component::claude, Component::commandLineTools});
        EXPECT_TRUE(m.isWorking().peek());
        // A second request while one runs is dropped.
        m.installComponents({Component::claude});
    });
    // Four components give three commands: the runtime has none of its own, and the dropped second
    // request adds no further Claude Code line.
    EXPECT_EQ(w.commands(), (std::vector<std::vector<std::string>>{
                                codexInstall, claudeInstall, {"/usr/bin/xcode-select", "--install"}}));
    EXPECT_EQ(w.runner->calls[0].timeout, std::chrono::milliseconds(600s));
    EXPECT_EQ(w.runner->calls[1].timeout, std::chrono::milliseconds(600s));
    const std::string separator = AppResources::tr("：");
    // One prefix, then a name and reason for each component in the order requested. The runtime
    // fails without running a command, because this world ships none, and still takes its place at
    // the front. The command's own error text, such as "E404", is not shown.
    EXPECT_EQ(w.model().errorMessage().peek(),
              AppResources::tr("以下组件安装失败：") + AppResources::tr("后台服务") + separator +
                  AppResources::tr("安装失败") + AppResources::tr("；") + "Codex" + separator +
                  AppResources::tr("安装失败") + AppResources::tr("；") + "Claude Code" + separator +
                  AppResources::tr("超时") + AppResources::tr("；") + AppResources::tr("命令行工具") +
                  separator + AppResources::tr("安装失败"));
    EXPECT_FALSE(w.model().isWorking().peek());
    EXPECT_EQ(w.model().statusMessage().peek(), "");

    // With the runtime shipped, its component succeeds and fetches nothing.
    InstallWorld shipped(true, true);
    shipped.install([](auto& m) { m.installComponents({Component::pelto}); });
    EXPECT_TRUE(shipped.runner->calls.empty());
    EXPECT_EQ(shipped.model().errorMessage().peek(), std::nullopt);
}

TEST(ZentrovaModelInstallsTest, AFakeNpmInstallsTheMissingAgentsInOrder) {
    zentrova::testing::TempDir dir("npm");
    const auto log = dir / "installed.txt";
    const auto npm = writeExecutable(dir / "bin/npm", fakeNpm("http://127.0.0.1:1/", false, log.string()));
    platform::CommandRunner runner600(600s);
    // `runner600` lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete an object that was never allocated with `new`. The runner is
    // declared before `w` and so outlives the model using it.
    std::shared_ptr<platform::CommandRunning> runner(&runner600, [](platform::CommandRunning*) {});
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& p) {
        p.installRunner = runner;
        p.bundledPelto = BundledPeltoRuntime{dir.path(), "1.2.7", "u", "v22.0.0"};
        p.commandLocator = [&](const std::string& name) -> std::optional<std::string> {
            if (name == "npm")
                return npm.string();
            return std::nullopt;
        };
        // npm takes its global install directory from `NPM_CONFIG_PREFIX`, which is pointed into
        // the temporary directory here.
        p.daemonEnvironmentProvider = [&] {
            return ZentrovaModelParts::Environment{{"PATH", "/usr/bin:/bin"},
                                                   {"NPM_CONFIG_PREFIX", (dir / "prefix").string()}};
        };
    });
    using Component = ZentrovaModel::InstallableComponent;
    std::vector<std::string> progress{w.model->statusMessage().peek()};
    std::vector<std::optional<Component>> installing{w.model->installingComponent().peek()};
    // Both lists start with the value before the installation, and the observer appends only when
    // a value differs from the last one recorded. Notifications about other changes therefore add
    // nothing, and the lists hold just the transitions.
    const auto token = w.model->observation().observe([&] {
        const auto& text = w.model->statusMessage().peek();
        if (progress.empty() || progress.back() != text)
            progress.push_back(text);
        if (installing.back() != w.model->installingComponent().peek())
            installing.push_back(w.model->installingComponent().peek());
    });
    // The snapshot is set and the installation started in one block on the main queue, so no other
    // work on that queue comes between them.
    w.onMain([&] {
        auto snapshot = complete();
        snapshot.codex = snapshot.claude = InstallationState::missing();
        ZentrovaModelTestPeer::dependencies(*w.model).set(snapshot);
        w.model->installMissingComponents();
    });
    ASSERT_TRUE(zentrova::testing::eventually(
        ModelWorld::queue(), [&] { return !w.model->isWorking().peek(); }, 60s));
    // The log holds one package name per line, in the order the script was run.
    EXPECT_EQ(platform::Files::read(log), "@openai/codex\n@anthropic-ai/claude-code\n");
    EXPECT_EQ(progress,
              (std::vector<std::string>{"", AppResources::tr("正在安装 %@…", {std::string("Codex")}),
                                        AppResources::tr("正在安装 %@…", {std::string("Claude Code")}), ""}));
    // The component being installed is known beside the header's text (its setup row says so).
    EXPECT_EQ(installing, (std::vector<std::optional<Component>>{std::nullopt, Component::codex,
                                                                 Component::claude, std::nullopt}));
    EXPECT_EQ(w.model->errorMessage().peek(), std::nullopt);
    // The observer writes to `progress` and `installing` by reference, and both are destroyed
    // before `w`, so it is cancelled while they still exist.
    w.model->observation().cancel(token);
}

} // namespace
