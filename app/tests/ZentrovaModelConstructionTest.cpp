// Building the central model: where its data home is, when the home counts as isolated, which modes
// cut which work, and what it reads from the defaults.

#include "app/AppMain/ApplicationGraph.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "domain/Security/FileLocationGuard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;

namespace {} // namespace

TEST(ZentrovaModelConstructionTest, DataHomeRules) {
    zentrova::testing::TempDir elsewhere("elsewhere");
    const HomeDirMigrationOutcome migrated{HomeDirMigrationOutcome::Kind::migrated, {}};
    struct Case {
        std::string name;
        std::optional<std::string> variable;
        bool override = false;
        std::optional<ResolvedDataHome> resolved;
        fs::path home;
        std::optional<HomeDirMigrationOutcome> outcome;
    };
    // Without the variable or a resolved move, a test runner's own process gets its test location.
    const fs::path unset = [] {
        ScopedVariable variable("ZENTROVA_HOME_DIR", std::nullopt);
        ModelFixture f;
        auto parts = f.parts();
        parts.homeURLOverride.reset();
        return f.build(std::move(parts))->peltoHomeURL();
    }();
    EXPECT_EQ(unset, *domain::FileLocationGuard::singletonFile("zentrova-home"));
    const std::vector<Case> cases{
        {"override wins over the variable", elsewhere.path().string(), true, std::nullopt, {}, std::nullopt},
        {"variable", elsewhere.path().string(), false, std::nullopt, elsewhere.path(), std::nullopt},
        {"tilde alone", "~", false, std::nullopt, userHome(), std::nullopt},
        {"tilde path", "~/x", false, ResolvedDataHome{elsewhere.path(), migrated}, userHome() / "x",
         std::nullopt},
        {"empty variable counts as absent", "", false, std::nullopt, unset, std::nullopt},
        {"the launch's move decides", "", false, ResolvedDataHome{elsewhere.path(), migrated},
         elsewhere.path(), migrated},
    };
    for (const auto& c : cases) {
        ScopedVariable variable("ZENTROVA_HOME_DIR", c.variable);
        ModelFixture f;
        auto parts = f.parts();
        if (!c.override)
            parts.homeURLOverride.reset();
        parts.resolvedDataHome = c.resolved;
        auto model = f.build(std::move(parts));
        EXPECT_EQ(model->peltoHomeURL(), c.override ? f.home.path() : c.home) << c.name;
        EXPECT_EQ(model->homeMigrationOutcome().peek(), c.outcome) << c.name;
        const bool line = !model->recentActivity().peek().empty() &&
                          model->recentActivity().peek().front().find(AppResources::tr(
                              "已把数据目录迁移到 ~/.zentrova（登录状态保持不变）")) != std::string::npos;
        EXPECT_EQ(line, c.outcome.has_value()) << c.name;
    }
}

TEST(ZentrovaModelConstructionTest, IsolatedHome) {
    std::error_code ec;
    fs::create_directories(userHome() / ".zentrova", ec);
    zentrova::testing::TempDir links("links");
    fs::create_directory_symlink(userHome() / ".zentrova", links / "link");
    zentrova::testing::TempDir other("other");
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, false},
        {"", false},
        {"~/.zentrova", false},
        {"~/.zentrova/", false},
        {(userHome() / ".zentrova").string(), false},
        {(userHome() / "x/../.zentrova").string(), false},
        {(links / "link").string(), false},
        {other.path().string(), true},
        {"~/elsewhere", true},
    };
    for (const auto& [value, isolated] : cases) {
        ScopedVariable variable("ZENTROVA_HOME_DIR", value);
        EXPECT_EQ(ZentrovaModel::hasIsolatedPeltoHome(), isolated) << value.value_or("(unset)");
    }
    {
        ScopedVariable variable("ZENTROVA_HOME_DIR", other.path().string());
        ModelFixture f;
        auto model = f.build();
        EXPECT_FALSE(model->automaticallyRegisterLoginItem());
    }
    ModelFixture f;
    EXPECT_TRUE(f.build()->automaticallyRegisterLoginItem());
}

TEST(ZentrovaModelConstructionTest, PreviewModeRefreshesNothing) {
    {
        ScopedVariable preview("ZENTROVA_UI_PREVIEW_STATE", "signed-in");
        ModelFixture f;
        auto model = f.build();
        EXPECT_TRUE(model->uiPreviewEnabled());
        model->refreshSystemState();
        f.queue.drain();
        EXPECT_EQ(model->dependencies().peek(), DependencySnapshot{});
        EXPECT_EQ(model->activeSessionCount().peek(), std::nullopt);
    }
    {
        ScopedVariable preview("ZENTROVA_UI_PREVIEW_STATE", "");
        ModelFixture f;
        auto model = f.build();
        EXPECT_FALSE(model->uiPreviewEnabled());
        // The first refresh ran: the probe's snapshot is in and the daemon was asked for its sessions.
        ASSERT_TRUE(f.eventually([&] { return model->activeSessionCount().peek().has_value(); }));
        EXPECT_EQ(model->dependencies().peek().git, InstallationState::missing());
        EXPECT_EQ(model->activeSessionCount().peek(), 0);
    }
}

TEST(ZentrovaModelConstructionTest, DefaultsReadings) {
    using platform::DefaultsValue;
    struct Case {
        std::string name;
        std::map<std::string, DefaultsValue> stored;
        std::function<void(ZentrovaModel&, platform::DefaultsStore&)> expect;
    };
    const std::vector<Case> cases{
        {"nothing stored",
         {},
         [](ZentrovaModel& m, platform::DefaultsStore&) {
             EXPECT_TRUE(m.preventSleep().peek());
             EXPECT_FALSE(m.onboardingCompleted().peek());
             EXPECT_TRUE(m.showUsageProjectNames().peek());
             EXPECT_EQ(m.menuBarTextMode().peek(), kit::UsageMenuBarTextMode::iconOnly);
             EXPECT_EQ(m.accountEmailMasked().peek(), std::nullopt);
             EXPECT_FALSE(m.useOfficialPelto().peek());
             EXPECT_TRUE(m.usageReportingEnabled().peek());
         }},
        {"strings where Bools belong",
         {{"preventSleepWhileWorking", DefaultsValue(std::string("no"))},
          {"usageShowProjectNames", DefaultsValue(std::string("false"))},
          {"macOnboardingCompleted", DefaultsValue(std::string("yes"))}},
         [](ZentrovaModel& m, platform::DefaultsStore&) {
             EXPECT_TRUE(m.preventSleep().peek());
             EXPECT_TRUE(m.showUsageProjectNames().peek());
             EXPECT_FALSE(m.onboardingCompleted().peek());
         }},
        {"Bools",
         {{"preventSleepWhileWorking", DefaultsValue(false)},
          {"usageShowProjectNames", DefaultsValue(false)},
          {"macOnboardingCompleted", DefaultsValue(true)},
          {"usageReportingEnabled", DefaultsValue(false)},
          {"zentrova.account.email_masked", DefaultsValue(std::string("a***@b.c"))}},
         [](ZentrovaModel& m, platform::DefaultsStore&) {
             EXPECT_FALSE(m.preventSleep().peek());
             EXPECT_FALSE(m.showUsageProjectNames().peek());
             EXPECT_TRUE(m.onboardingCompleted().peek());
             EXPECT_FALSE(m.usageReportingEnabled().peek());
             EXPECT_EQ(m.accountEmailMasked().peek(), "a***@b.c");
         }},
        {"the separately installed daemon is no longer preferred",
         {{"useOfficialPelto", DefaultsValue(true)}},
         [](ZentrovaModel& m, platform::DefaultsStore& d) {
             EXPECT_FALSE(m.useOfficialPelto().peek());
             EXPECT_EQ(d.value("useOfficialPelto"), DefaultsValue(false));
         }},
        {"per-agent",
         {{"menuBarStyle", DefaultsValue(std::string("per-agent"))}},
         [](ZentrovaModel& m, platform::DefaultsStore&) {
             EXPECT_EQ(m.menuBarTextMode().peek(), kit::UsageMenuBarTextMode::perAgent);
         }},
        {"tightest",
         {{"menuBarStyle", DefaultsValue(std::string("tightest"))}},
         [](ZentrovaModel& m, platform::DefaultsStore&) {
             EXPECT_EQ(m.menuBarTextMode().peek(), kit::UsageMenuBarTextMode::tightest);
         }},
        {"the case name is no stored value",
         {{"menuBarStyle", DefaultsValue(std::string("perAgent"))}},
         [](ZentrovaModel& m, platform::DefaultsStore&) {
             EXPECT_EQ(m.menuBarTextMode().peek(), kit::UsageMenuBarTextMode::iconOnly);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        for (const auto& [key, value] : c.stored)
            f.defaults->set(key, value);
        auto model = f.build();
        c.expect(*model, *f.defaults);
    }
}

TEST(ZentrovaModelConstructionTest, TheGraphGivesEveryPartWithSideEffects) {
    ModelFixture f;
    ZentrovaModelParts parts;
    const ApplicationGraph graph({.testRunnerProcess = true, .mainQueue = &f.queue});
    graph.fillModelParts(parts);
    parts.mainQueue = &f.queue;
    parts.daemonExecutor = f.queue.executor();
    parts.homeURLOverride = f.home.path();
    parts.autostartDaemon = false;
    auto model = f.build(std::move(parts));
    const auto& p = model->parts();
    ASSERT_EQ(model->services(), ProcessServices::testRunnerProcess());
    EXPECT_EQ(p.dependencyProbe, nullptr);
    EXPECT_TRUE(p.defaults && p.accountClient && p.terminalCommandOpener && p.desktopOpener &&
                p.installRunner && p.runtimeChecker && p.clock && p.sleeper);
    EXPECT_TRUE(p.commandLocator && p.pathCommandLocator && p.daemonEnvironmentProvider &&
                p.processEnvironmentProvider && p.credentialFileWriter && p.credentialFileRemover);
    EXPECT_EQ(p.terminalInjector, graph.terminalInjector);
    // The runtime the build assembled is the built-in one; no launch agent is looked for in a test.
    ASSERT_TRUE(p.bundledPelto);
    EXPECT_EQ(p.bundledPelto->directory.filename(), "zentrova-runtime");
    EXPECT_EQ(p.legacyLaunchAgentPlistPath, std::nullopt);
    EXPECT_EQ(model->daemon().peek() != nullptr, true);
    EXPECT_EQ(model->daemonState().peek(), DaemonState::stopped());
    // The daemon's PATH comes from the augmented tool environment.
    EXPECT_TRUE(p.daemonEnvironmentProvider().count("PATH"));
}

TEST(ZentrovaModelConstructionTest, AModelWithoutWhatTheCompositionRootGivesIsNotBuilt) {
    const std::pair<const char*, std::function<void(ZentrovaModelParts&)>> cases[] = {
        {"main queue", [](ZentrovaModelParts& p) { p.mainQueue = nullptr; }},
        {"clock", [](ZentrovaModelParts& p) { p.clock = nullptr; }},
        {"sleeper", [](ZentrovaModelParts& p) { p.sleeper = nullptr; }},
        {"pool", [](ZentrovaModelParts& p) { p.pool = std::nullopt; }},
        {"store provider", [](ZentrovaModelParts& p) { p.storeProvider = nullptr; }},
        {"relay session", [](ZentrovaModelParts& p) { p.relaySession = nullptr; }},
        {"diagnostics", [](ZentrovaModelParts& p) { p.diagnostics = nullptr; }},
        {"process listing", [](ZentrovaModelParts& p) { p.processListing = nullptr; }},
        {"account key memo", [](ZentrovaModelParts& p) { p.accountKeys = nullptr; }},
        {"defaults", [](ZentrovaModelParts& p) { p.defaults = nullptr; }},
        {"account client", [](ZentrovaModelParts& p) { p.accountClient = nullptr; }},
        {"terminal command opener", [](ZentrovaModelParts& p) { p.terminalCommandOpener = nullptr; }},
        {"terminal injector", [](ZentrovaModelParts& p) { p.terminalInjector = nullptr; }},
        {"desktop opener", [](ZentrovaModelParts& p) { p.desktopOpener = nullptr; }},
        {"daemon environment", [](ZentrovaModelParts& p) { p.daemonEnvironmentProvider = nullptr; }},
        {"process environment", [](ZentrovaModelParts& p) { p.processEnvironmentProvider = nullptr; }},
        {"install runner", [](ZentrovaModelParts& p) { p.installRunner = nullptr; }},
        {"command locator", [](ZentrovaModelParts& p) { p.commandLocator = nullptr; }},
        {"path command locator", [](ZentrovaModelParts& p) { p.pathCommandLocator = nullptr; }},
        {"built-in runtime", [](ZentrovaModelParts& p) { p.bundledPeltoGiven = false; }},
        {"runtime checker", [](ZentrovaModelParts& p) { p.runtimeChecker = nullptr; }},
        {"credential file writer", [](ZentrovaModelParts& p) { p.credentialFileWriter = nullptr; }},
        {"credential file remover", [](ZentrovaModelParts& p) { p.credentialFileRemover = nullptr; }},
        {"login-item service", [](ZentrovaModelParts& p) { p.loginItemManager = nullptr; }},
        {"permission probe", [](ZentrovaModelParts& p) { p.permissionProbe = nullptr; }},
        {"permission setup actions", [](ZentrovaModelParts& p) { p.permissionSetupActions = nullptr; }},
        {"relaunch spawner", [](ZentrovaModelParts& p) { p.relaunchSpawner = nullptr; }},
        {"termination requester", [](ZentrovaModelParts& p) { p.terminationRequester = nullptr; }},
        {"usage alert notifier", [](ZentrovaModelParts& p) { p.usageAlertNotifier = nullptr; }},
        {"usage pending withdrawals", [](ZentrovaModelParts& p) { p.usagePendingWithdrawalsGiven = false; }},
        {"network path observer",
         [](ZentrovaModelParts& p) {
             p.services.periodicServices = true;
             p.networkPathObserver = nullptr;
         }},
    };
    for (const auto& [name, clear] : cases) {
        ModelFixture f;
        auto parts = f.parts();
        fillPlatformParts(parts);
        clear(parts);
        EXPECT_THROW(ZentrovaModel::make(std::move(parts)), std::invalid_argument) << name;
    }
}
