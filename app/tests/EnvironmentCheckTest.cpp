// The environment verdict: which items each input gives, in which list and with which button and
// note, the details, and the texts built from them.

#include "app/System/EnvironmentCheck.hpp"

#include "app/Localization/AppResources.hpp"

#include <gtest/gtest.h>

namespace environment_check_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using State = PermissionState;
using A = EnvironmentCheckAction;
using IS = InstallationState;

namespace {

// A fixed instant, passed to health as the current time, so a daemon's down time is exact to the
// second.
const auto now = std::chrono::system_clock::time_point(1'700'000'000s);

// Starts with the tools available and the agents missing, then puts in the states given. Git and
// the command line tools are present so that no "developerTools" item mixes into tests about
// agents. The callers here pass claude and codex, which have fields of their own.
DependencySnapshot allMissingBut(std::map<AgentCLI, IS> present = {}) {
    DependencySnapshot d;
    d.pelto = IS::available("1.0");
    d.git = IS::available("2.39");
    d.commandLineTools = IS::available("/usr/bin");
    d.claude = d.codex = d.dsh = d.opencode = d.hermes = d.openclaw = IS::missing();
    // Agents without a field of their own get an explicit missing entry in others, so the snapshot
    // covers what AgentCLIs::all() lists.
    for (AgentCLI agent : AgentCLIs::all())
        if (agent != AgentCLI::claude && agent != AgentCLI::codex && agent != AgentCLI::dsh &&
            agent != AgentCLI::opencode && agent != AgentCLI::hermes && agent != AgentCLI::openclaw)
            d.others[agent] = IS::missing();
    // Runs after the defaults, so a given state replaces the missing one set above.
    for (const auto& [agent, state] : present) {
        if (agent == AgentCLI::claude)
            d.claude = state;
        else if (agent == AgentCLI::codex)
            d.codex = state;
        else
            d.others[agent] = state;
    }
    return d;
}

/// A computer that needs nothing: paired, the daemon running, a usable agent, the tools there.
EnvironmentCheckInput allClear() {
    // Tests take a fresh copy and change a few fields, so an item that turns up can be traced to
    // that change. A new input that raises an item by default needs a quiet value here, or the
    // exact id lists below fail.
    EnvironmentCheckInput input;
    input.systemVersion = "Debian GNU/Linux 12 (bookworm) · 6.1.0";
    // A permission that is not needed gives neither an item nor an unverifiable entry, unlike an
    // unknown one.
    input.fullDiskAccess = State::notNeeded;
    input.accessibility = State::notNeeded;
    input.notifications = State::granted;
    input.loginItem = LoginItemStatus::enabled();
    // daemonDownSince stays unset; the daemon test fills it in when a case gives a down time.
    input.daemonState = DaemonState::running(42);
    input.credentialsExist = true;
    // Having the bundled runtime is what allows a restart button; the tests reset this field to
    // take that button away.
    input.bundledRuntime = EnvironmentCheckInput::RuntimeVersions{"1.2.0", "22.15.0"};
    input.dependencies = allMissingBut({{AgentCLI::claude, IS::available("1.0")}});
    input.appVersion = "0.1.0";
    return input;
}

// Keeps the order of the items, so comparing the result checks their sequence as well as their
// presence.
std::vector<std::string> ids(const std::vector<EnvironmentHealth::Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

using Ids = std::vector<std::string>;

} // namespace

// The four lines are the title, the app version, the runtime and the system. Sections without
// content leave no heading behind.
TEST(EnvironmentCheckTest, AnAllClearComputerHasNoItemsAndAFourLineDiagnostic) {
    const auto health = EnvironmentCheck::health(allClear(), now);
    EXPECT_TRUE(health.needsAction.empty());
    EXPECT_TRUE(health.transient.empty());
    EXPECT_TRUE(health.optional.empty());
    EXPECT_TRUE(health.details.unverifiable.empty());
    EXPECT_FALSE(health.probing);
    // With nothing to act on the status is the plain all-is-well text, and the optional title
    // carries no count.
    EXPECT_EQ(health.statusText(), AppResources::tr("一切正常"));
    EXPECT_EQ(health.optionalTitle(), AppResources::tr("可选功能"));
    auto input = allClear();
    input.dependencies = allMissingBut({{AgentCLI::claude, IS::available()}});
    auto text = EnvironmentCheck::health(input, now);
    // The installed agent would otherwise add a details section. The text is built from the fields
    // as they stand when diagnosticText is called, so clearing the list on the result is enough.
    text.details.installedAgents.clear();
    EXPECT_EQ(text.diagnosticText(), AppResources::tr("Zentrova 诊断信息") + "\n" +
                                         AppResources::tr("应用版本: ") + "0.1.0\n" +
                                         AppResources::tr("内置运行时: ") +
                                         AppResources::tr("后台服务 v%@ · Node %@", {"1.2.0", "22.15.0"}) +
                                         "\nLinux: Debian GNU/Linux 12 (bookworm) · 6.1.0");
}

// Missing credentials come first: even a failed daemon then gives just the pairing item. After
// that the state decides. Running and external are quiet, changing states are transient, and
// stopped or failed need action, with a restart button only if the bundled runtime is there.
TEST(EnvironmentCheckTest, TheDaemonStepByStateAndRuntime) {
    const struct {
        const char* name;
        bool credentials;
        DaemonState state;
        bool runtime;
        // How long before now the daemon went down; without it daemonDownSince stays unset. A
        // disconnected daemon is tolerated up to and including 15 seconds, so 15 s gives nothing
        // and 16 s gives the item. An unknown down time counts as tolerated.
        std::optional<std::chrono::seconds> downFor;
        Ids needsAction, transient;
        // The action of the first item's button. Empty means the item must have no button, as when
        // the runtime is absent and a restart could not help.
        std::optional<A> action;
        // The failure message kept in the details. It is expected only when it has text and the
        // runtime is there; without the runtime the item's own advice to reinstall takes its
        // place.
        std::optional<std::string> problem;
    } cases[] = {
        {"no credentials: pairing only",
         false,
         DaemonState::failed("boom"),
         true,
         {},
         {"pairing"},
         {},
         A::of(A::Kind::pair),
         {}},
        {"running", true, DaemonState::running(1), true, {}, {}, {}, {}, {}},
        {"external", true, DaemonState::external(1), true, {}, {}, {}, {}, {}},
        {"restarting", true, DaemonState::restarting(1), true, {}, {}, {"daemon"}, {}, {}},
        {"starting", true, DaemonState::starting(), false, {}, {}, {"daemon"}, {}, {}},
        {"stopping", true, DaemonState::stopping(), true, {}, {}, {"daemon"}, {}, {}},
        {"disconnected 15 s", true, DaemonState::disconnected(), true, 15s, {}, {}, {}, {}},
        {"disconnected 16 s",
         true,
         DaemonState::disconnected(),
         true,
         16s,
         {"daemon"},
         {},
         A::of(A::Kind::restartDaemon),
         {}},
        {"disconnected, down time unknown", true, DaemonState::disconnected(), true, {}, {}, {}, {}, {}},
        {"stopped with runtime",
         true,
         DaemonState::stopped(),
         true,
         {},
         {"daemon"},
         {},
         A::of(A::Kind::restartDaemon),
         {}},
        {"failed with runtime",
         true,
         DaemonState::failed("port in use"),
         true,
         {},
         {"daemon"},
         {},
         A::of(A::Kind::restartDaemon),
         "port in use"},
        {"failed with an empty message",
         true,
         DaemonState::failed(""),
         true,
         {},
         {"daemon"},
         {},
         A::of(A::Kind::restartDaemon),
         {}},
        {"failed without runtime",
         true,
         DaemonState::failed("port in use"),
         false,
         {},
         {"daemon"},
         {},
         {},
         {}},
        {"stopped without runtime", true, DaemonState::stopped(), false, {}, {"daemon"}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // A new copy for each case, because the lines below reset the runtime and set the down
        // time, which must not leak into the next case.
        auto input = allClear();
        input.credentialsExist = c.credentials;
        input.daemonState = c.state;
        if (!c.runtime)
            input.bundledRuntime.reset();
        // For the 16 s case this is 1,699,999,984 seconds since the epoch, against a now of
        // 1,700,000,000.
        if (c.downFor)
            input.daemonDownSince = now - *c.downFor;
        const auto health = EnvironmentCheck::health(input, now);
        EXPECT_EQ(ids(health.needsAction), c.needsAction) << c.name;
        EXPECT_EQ(ids(health.transient), c.transient) << c.name;
        EXPECT_EQ(health.details.daemonProblem, c.problem) << c.name;
        // Cases without an item have no button to look at; reading the first element of an empty
        // list would be undefined.
        if (!health.needsAction.empty()) {
            const auto& button = health.needsAction[0].button;
            // Turns a missing button into an empty action, so "no button" and "this button" go
            // through one comparison.
            EXPECT_EQ(button ? std::optional<A>(button->action) : std::nullopt, c.action) << c.name;
            EXPECT_FALSE(health.needsAction[0].note) << c.name;
        }
    }
    auto input = allClear();
    input.daemonState = DaemonState::failed("x");
    input.bundledRuntime.reset();
    // The failure text "x" must not appear here: with no runtime files the advice to reinstall
    // replaces it.
    EXPECT_EQ(EnvironmentCheck::health(input, now).needsAction[0].detail,
              AppResources::tr("缺少运行文件，请重新安装 Zentrova"));
    EXPECT_EQ(EnvironmentCheck::health(input, now).details.runtimeVersion, std::nullopt);
}

// The states are weighed differently by permission. Unknown full disk access is listed as
// unverifiable, while unknown automation targets are left out altogether. A denied one needs
// action in both cases, and one denied target is enough for the single "automation" item.
TEST(EnvironmentCheckTest, PermissionItemsAndTheirNotes) {
    // Builds the target in the state a case asks for; the rest of its fields are the same in each
    // case.
    auto terminal = [](State s) {
        return PermissionSubitem{"terminal", "Terminal", s, "com.apple.Terminal", false};
    };
    auto iterm = [](State s) {
        return PermissionSubitem{"iterm", "iTerm2", s, "com.googlecode.iterm2", false};
    };
    const struct {
        const char* name;
        State fullDisk;
        // Chooses the note on a denied full disk item: relaunchRequired offers to relaunch the
        // app, and staleGrant opens the settings page.
        std::optional<PermissionDiagnosis> fullDiskDiagnosis;
        std::vector<PermissionSubitem> targets;
        Ids needsAction;
        Ids unverifiable;
        // Empty both for an item without a note and for a note without a button, so this column
        // does not tell the two apart.
        std::optional<A> noteAction;
    } cases[] = {
        {"not needed adds nothing", State::notNeeded, {}, {terminal(State::notNeeded)}, {}, {}, {}},
        {"full disk unknown is unverifiable",
         State::unknown,
         {},
         {},
         {},
         {AppResources::tr("完全磁盘访问")},
         {}},
        {"full disk denied, relaunch note",
         State::denied,
         PermissionDiagnosis::relaunchRequired,
         {},
         {"fullDiskAccess"},
         {},
         A::of(A::Kind::relaunchApp)},
        {"full disk denied, stale grant note",
         State::denied,
         PermissionDiagnosis::staleGrant,
         {},
         {"fullDiskAccess"},
         {},
         A::openSettings(EnvironmentCheck::fullDiskAccessSettingsURL)},
        {"terminal denied, iTerm2 not installed",
         State::granted,
         {},
         {terminal(State::denied), iterm(State::optional)},
         {"automation"},
         {},
         {}},
        {"both targets unknown",
         State::granted,
         {},
         {terminal(State::unknown), iterm(State::unknown)},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        auto input = allClear();
        input.fullDiskAccess = c.fullDisk;
        input.fullDiskAccessDiagnosis = c.fullDiskDiagnosis;
        input.automationTargets = c.targets;
        const auto health = EnvironmentCheck::health(input, now);
        EXPECT_EQ(ids(health.needsAction), c.needsAction) << c.name;
        EXPECT_EQ(health.details.unverifiable, c.unverifiable) << c.name;
        const auto note = health.needsAction.empty() ? std::nullopt : health.needsAction[0].note;
        // Note and button are both optional, so each is tested before the action is read.
        EXPECT_EQ(note && note->button ? std::optional<A>(note->button->action) : std::nullopt, c.noteAction)
            << c.name;
    }
}

// Sorts the inputs by urgency. Notifications that are optional or denied, unknown accessibility
// and a disabled login item are merely optional. A login item waiting for approval needs action,
// and an unavailable one gives no item, just its reason in the details.
TEST(EnvironmentCheckTest, OptionalItemsLoginItemAndDeveloperTools) {
    const struct {
        const char* name;
        State accessibility, notifications;
        LoginItemStatus login;
        // Both states feed one "developerTools" item: a missing git or outdated tools raise it.
        // While the tools are still being checked it is held back even if git is missing, so an
        // unfinished probe raises no alarm.
        IS git, tools;
        // Order matters: with both present, "loginItem" is expected before "notifications".
        Ids needsAction, optional;
        std::optional<std::string> loginUnavailable;
    } cases[] = {
        {"accessibility not needed, notifications unknown",
         State::notNeeded,
         State::unknown,
         LoginItemStatus::enabled(),
         IS::available(),
         IS::available(),
         {},
         {},
         {}},
        {"accessibility unknown",
         State::unknown,
         State::granted,
         LoginItemStatus::enabled(),
         IS::available(),
         IS::available(),
         {},
         {"accessibility"},
         {}},
        {"notifications optional, login disabled",
         State::granted,
         State::optional,
         LoginItemStatus::disabled(),
         IS::available(),
         IS::available(),
         {},
         {"loginItem", "notifications"},
         {}},
        {"login approval pending",
         State::granted,
         State::denied,
         LoginItemStatus::requiresApproval(),
         IS::available(),
         IS::available(),
         {"loginItem"},
         {"notifications"},
         {}},
        {"login unavailable",
         State::granted,
         State::granted,
         LoginItemStatus::unavailable("read-only folder"),
         IS::available(),
         IS::available(),
         {},
         {},
         "read-only folder"},
        {"tools too old",
         State::granted,
         State::granted,
         LoginItemStatus::enabled(),
         IS::available(),
         IS::upgradeRequired("1"),
         {"developerTools"},
         {},
         {}},
        {"git missing",
         State::granted,
         State::granted,
         LoginItemStatus::enabled(),
         IS::missing(),
         IS::available(),
         {"developerTools"},
         {},
         {}},
        {"tools still checking",
         State::granted,
         State::granted,
         LoginItemStatus::enabled(),
         IS::missing(),
         IS::checking(),
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        auto input = allClear();
        input.accessibility = c.accessibility;
        input.notifications = c.notifications;
        input.loginItem = c.login;
        // Replaces the available git and tools from allClear, so these two fields alone decide
        // whether the item appears.
        input.dependencies.git = c.git;
        input.dependencies.commandLineTools = c.tools;
        const auto health = EnvironmentCheck::health(input, now);
        EXPECT_EQ(ids(health.needsAction), c.needsAction) << c.name;
        EXPECT_EQ(ids(health.optional), c.optional) << c.name;
        EXPECT_EQ(health.details.loginItemUnavailable, c.loginUnavailable) << c.name;
    }
    // With notifications granted and accessibility not needed, the login item is the single
    // optional one. That makes index 0 valid and the count in the title 1.
    auto input = allClear();
    input.loginItem = LoginItemStatus::disabled();
    const auto health = EnvironmentCheck::health(input, now);
    EXPECT_EQ(health.optional[0].button->action, A::of(A::Kind::enableLoginItem));
    EXPECT_EQ(health.optionalTitle(), AppResources::tr("可选功能 · %lld 项未开启", {1}));
}

TEST(EnvironmentCheckTest, AgentsLoginsAndAdvice) {
    auto input = allClear();
    // No agent at all, and none being checked, gives one "agents" item whose button leads to the
    // agents view.
    input.dependencies = allMissingBut();
    auto health = EnvironmentCheck::health(input, now);
    EXPECT_EQ(ids(health.needsAction), Ids{"agents"});
    EXPECT_EQ(health.needsAction[0].button->action, A::of(A::Kind::showAgents));
    EXPECT_EQ(health.statusText(), AppResources::tr("%lld 项需要处理", {1}));

    // One agent still being checked might turn out usable, so the item is withheld and probing is
    // set to show that the verdict is not final.
    input.dependencies = allMissingBut({{AgentCLI::codex, IS::checking()}});
    health = EnvironmentCheck::health(input, now);
    EXPECT_TRUE(health.needsAction.empty());
    EXPECT_TRUE(health.probing);

    // Awaiting login: no "agents" item even without a usable agent; a login button only with a command.
    input.dependencies = allMissingBut(
        {{AgentCLI::claude, IS::loginMissing()}, {AgentCLI::codex, IS::upgradeRequired("0.9")}});
    // One minor version below 22.15.0, where the advice to upgrade Node stops. dsh itself is
    // missing in this input, so the advice follows from the version output alone.
    input.dshNodeVersionOutput = "v22.14.0";
    health = EnvironmentCheck::health(input, now);
    // ASSERT, since the lines below index the first item. The outdated codex gives no item here;
    // it shows up in the advice.
    ASSERT_EQ(ids(health.needsAction), Ids{"agent.login.claude"});
    const auto command = AgentCLIs::loginCommand(AgentCLI::claude);
    // Compares presence on both sides, so the test holds whether or not a login command is defined
    // for this agent.
    EXPECT_EQ(health.needsAction[0].button.has_value(), command.has_value());
    if (command) {
        EXPECT_EQ(health.needsAction[0].button->action, A::openTerminalLogin(*command));
    }
    EXPECT_EQ(health.needsAction[0].title,
              AppResources::tr("%@ 需要登录", {AgentCLIs::displayName(AgentCLI::claude)}));
    // Installed is wider than usable: an agent waiting for login and one that is too old are both
    // listed.
    EXPECT_EQ(health.details.installedAgents,
              (std::vector<std::string>{AgentCLIs::displayName(AgentCLI::claude),
                                        AgentCLIs::displayName(AgentCLI::codex)}));
    EXPECT_EQ(health.details.advice,
              (std::vector<std::string>{AppResources::tr("%@ 版本过旧（%@），建议升级",
                                                         {AgentCLIs::displayName(AgentCLI::codex), "0.9"}),
                                        AppResources::tr("dsh 建议升级 Node")}));

    // 22.15.0 itself is new enough, 23.0.0 is newer, and text that is not a version gives no
    // advice rather than a false one. The one entry left is the advice about codex, still outdated
    // in this input.
    for (const char* output : {"v22.15.0", "v23.0.0", "not a version"}) {
        input.dshNodeVersionOutput = output;
        EXPECT_EQ(EnvironmentCheck::health(input, now).details.advice.size(), 1u) << output;
    }
}

// Brings several sections together: each heading follows a blank line, each item reads title,
// dash, detail, and the details come last.
TEST(EnvironmentCheckTest, TheDiagnosticTextListsSectionsAndDetails) {
    auto input = allClear();
    // With the runtime reset below, "port in use" must not reach the text; the item shows the
    // reinstall advice instead.
    input.daemonState = DaemonState::failed("port in use");
    input.loginItem = LoginItemStatus::disabled();
    // This goes into the unverifiable list of the details, yet the expected text has no line for
    // it.
    input.fullDiskAccess = State::unknown;
    input.bundledRuntime.reset();
    // Without credentials the pairing item would take the place of the daemon's.
    input.credentialsExist = true;
    const auto health = EnvironmentCheck::health(input, now);
    const auto t = [](std::string_view key) { return AppResources::tr(key); };
    EXPECT_EQ(health.diagnosticText(),
              t("Zentrova 诊断信息") + "\n" + t("应用版本: ") + "0.1.0\n" + t("内置运行时: ") + t("未找到") +
                  "\nLinux: Debian GNU/Linux 12 (bookworm) · 6.1.0\n\n[" + t("需要处理") + "]\n" +
                  t("后台服务") + " — " + t("缺少运行文件，请重新安装 Zentrova") + "\n\n[" + t("可选") +
                  "]\n" + t("开机自动运行") + " — " + t("开机后自动上线") + "\n\n[" + t("详情") + "]\n" +
                  t("智能体: ") + AgentCLIs::displayName(AgentCLI::claude));
}

// The build number is added in brackets only when it says something new, so an equal or empty one
// is left out. With no version the text is that of a development build, even if a build number is
// given.
TEST(EnvironmentCheckTest, VersionTexts) {
    EXPECT_EQ(EnvironmentCheckInput::appVersionText("1.2", "1.2"), "1.2");
    EXPECT_EQ(EnvironmentCheckInput::appVersionText("1.2", "345"), "1.2 (345)");
    EXPECT_EQ(EnvironmentCheckInput::appVersionText("1.2", ""), "1.2");
    EXPECT_EQ(EnvironmentCheckInput::appVersionText("", "345"), AppResources::tr("开发构建"));
    // Distribution and kernel are joined by a dot. When the distribution is empty "Linux" stands
    // in for it, and when both are empty it stands alone without a trailing space.
    EXPECT_EQ(EnvironmentCheckInput::systemVersionString("Debian 12", "6.1"), "Debian 12 · 6.1");
    EXPECT_EQ(EnvironmentCheckInput::systemVersionString("", "6.1"), "Linux 6.1");
    EXPECT_EQ(EnvironmentCheckInput::systemVersionString("", ""), "Linux");
}

} // namespace environment_check_test
