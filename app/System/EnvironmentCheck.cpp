/*
 * Turns one snapshot of the computer's state into rows for the environment window and into a
 * plain-text diagnosis. EnvironmentCheck::health() goes through the input in a fixed order and
 * sorts each finding into needsAction, transient, optional or details; daemonStep() and
 * agentsStep() do this for the two larger topics. The EnvironmentHealth methods only read the
 * finished lists. It probes nothing itself: the time is passed in, and the only state kept between
 * calls is the two text caches.
 */
#include "app/System/EnvironmentCheck.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/DshNodeRequirement.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace zentrova::app {

namespace {

using Item = EnvironmentHealth::Item;
using Button = EnvironmentHealth::Button;
using Note = EnvironmentHealth::Note;
using Action = EnvironmentCheckAction;
using Kind = InstallationState::Kind;

// The verdict is recomputed every 2 s and per section of the window; its fixed texts are looked up
// once (the interface language is settled for the process).
std::string tr(std::string_view key) {
    static std::mutex mutex;
    // The transparent comparator lets a string_view be looked up without building a string; one is
    // made only for a new key.
    static std::map<std::string, std::string, std::less<>> cache;
    const std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(std::string(key), AppResources::tr(key)).first;
    // Returned by value, and copied while the lock is still held, so callers never touch the
    // shared map.
    return it->second;
}

/// A text whose only placeholders are "%@": the looked-up pattern with `values` put in, in order.
std::string withTexts(std::string_view key, std::initializer_list<std::string_view> values) {
    const std::string pattern = tr(key);
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // "%@ 需要登录" with "Codex" gives "Codex 需要登录". Placeholders beyond the last value stay as
        // they are, and inserted text is not scanned again, so a "%@" inside a value is harmless.
        if (pattern.compare(i, 2, "%@") == 0 && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

struct AgentTexts {
    std::string displayName;
    std::optional<std::string> loginCommand;
};

// An agent's name and login command come from the catalog, which is costly to ask and never changes.
AgentTexts agentTexts(AgentCLI agent) {
    static std::mutex mutex;
    // An agent without a login command is cached as well, so the catalog is asked once per agent
    // either way.
    static std::map<AgentCLI, AgentTexts> cache;
    const std::lock_guard lock(mutex);
    auto it = cache.find(agent);
    if (it == cache.end())
        it = cache.emplace(agent, AgentTexts{AgentCLIs::displayName(agent), AgentCLIs::loginCommand(agent)})
                 .first;
    return it->second;
}

Button button(std::string_view title, Action action) {
    return {tr(title), std::move(action)};
}

// The title and detail are lookup keys and get translated here; the id is kept as given. Rows
// whose text is already composed, such as the login rows, must build the Item directly.
Item item(std::string id, std::string_view title, std::string_view detail, std::optional<Button> b = {},
          std::optional<Note> note = {}) {
    return {std::move(id), tr(title), tr(detail), std::move(b), std::move(note)};
}

// Explains why a permission that was granted may still not work. No diagnosis and an unverifiable
// one both give no note, so the row then stands with its own button alone.
std::optional<Note> note(const std::optional<PermissionDiagnosis>& diagnosis,
                         const std::string& settingsURL) {
    if (!diagnosis)
        return std::nullopt;
    switch (*diagnosis) {
    case PermissionDiagnosis::relaunchRequired:
    case PermissionDiagnosis::maybeRelaunch:
        return Note{tr("已开启但还没生效，请重新打开 Zentrova"),
                    button("重新打开", Action::of(Action::Kind::relaunchApp))};
    case PermissionDiagnosis::staleGrant:
        return Note{tr("更新后授权需要重新确认，请在系统的权限设置里先关掉再打开 Zentrova"),
                    button("去授权", Action::openSettings(settingsURL))};
    case PermissionDiagnosis::unverifiable:
        break;
    }
    return std::nullopt;
}

// Adds at most one daemon row. States that pass by themselves go to transient and carry no button;
// those that need the user go to needsAction.
void daemonStep(const EnvironmentCheckInput& input, std::chrono::system_clock::time_point now,
                EnvironmentHealth& health) {
    const DaemonState& state = input.daemonState;
    const bool runtime = input.bundledRuntime.has_value();
    auto restart = [] { return button("重启", Action::of(Action::Kind::restartDaemon)); };
    auto add = [&](std::vector<Item>& list, std::string_view detail, std::optional<Button> b) {
        list.push_back(item("daemon", "后台服务", detail, std::move(b)));
    };
    switch (state.kind) {
    case DaemonState::Kind::running:
    case DaemonState::Kind::external:
        return;
    case DaemonState::Kind::restarting:
        return add(health.transient, "正在重启…", std::nullopt);
    case DaemonState::Kind::starting:
        return add(health.transient, "正在启动…", std::nullopt);
    case DaemonState::Kind::stopping:
        return add(health.transient, "正在停止…", std::nullopt);
    case DaemonState::Kind::disconnected:
        // A short loss of contact stays silent. The row appears only after more than 15 s: at
        // exactly 15 s there is none, at 16 s there is. Without a recorded start of the outage
        // none is shown.
        if (input.daemonDownSince && now - *input.daemonDownSince > std::chrono::seconds(15))
            add(health.needsAction, "连不上服务器", restart());
        return;
    case DaemonState::Kind::stopped:
    case DaemonState::Kind::failed:
        break;
    }
    // Only stopped and failed get this far. Without a runtime there is nothing to restart, so this
    // test comes first and its row has no button.
    if (!runtime)
        return add(health.needsAction, "缺少运行文件，请重新安装 Zentrova", std::nullopt);
    if (state.is(DaemonState::Kind::stopped))
        return add(health.needsAction, "已停止，手机连不上这台电脑", restart());
    add(health.needsAction, "启动失败，请重试", restart());
    // The message is kept out of the row, which has a fixed text, and appears in diagnosticText().
    if (!state.message.empty())
        health.details.daemonProblem = state.message;
}

// Adds rows for agents that need the user, and fills the details with installed names and upgrade
// advice.
void agentsStep(const EnvironmentCheckInput& input,
                const std::vector<DependencySnapshot::AgentInstallation>& agents, EnvironmentHealth& health) {
    const bool anyChecking = std::any_of(agents.begin(), agents.end(),
                                         [](const auto& a) { return a.state.kind == Kind::checking; });
    std::vector<DependencySnapshot::AgentInstallation> awaitingLogin;
    std::copy_if(agents.begin(), agents.end(), std::back_inserter(awaitingLogin),
                 [](const auto& a) { return a.state.kind == Kind::loginMissing; });
    // The "no agent" row waits until no agent is being checked, so it does not flash up during a
    // probe. An agent that only lacks a login suppresses it too, because it gets a row of its own
    // below.
    if (!anyChecking && !input.dependencies.hasUsableAgent() && awaitingLogin.empty())
        health.needsAction.push_back(item("agents", "智能体", "还没有可用的智能体",
                                          button("安装智能体", Action::of(Action::Kind::showAgents))));
    for (const auto& agent : awaitingLogin) {
        const AgentTexts texts = agentTexts(agent.agent);
        const std::string& name = texts.displayName;
        std::optional<Button> login;
        // Without a login command the row still appears, but with no button.
        if (texts.loginCommand)
            login = button("去登录", Action::openTerminalLogin(*texts.loginCommand));
        // The agent's id is part of the row's id, so several agents awaiting login have distinct
        // rows.
        health.needsAction.push_back(Item{"agent.login." + agent.id(), withTexts("%@ 需要登录", {name}),
                                          tr("已安装，还没登录"), std::move(login), std::nullopt});
    }
    for (const auto& agent : agents) {
        // Outdated and logged-out agents count as installed here, although the latter also have a
        // row asking for action.
        if (agent.state.kind == Kind::available || agent.state.kind == Kind::upgradeRequired ||
            agent.state.kind == Kind::loginMissing)
            health.details.installedAgents.push_back(agentTexts(agent.agent).displayName);
        // The state's payload is put into the parentheses as the agent's version.
        if (agent.state.kind == Kind::upgradeRequired)
            health.details.advice.push_back(withTexts(
                "%@ 版本过旧（%@），建议升级", {agentTexts(agent.agent).displayName, agent.state.payload}));
    }
    if (input.dshNodeVersionOutput) {
        if (const auto version = DshNodeRequirement::parse(*input.dshNodeVersionOutput)) {
            const auto [major, minor, patch] = *version;
            (void)patch;
            // The same comparison as in DshNodeRequirement::notice(), with a shorter text: 22.14
            // adds the advice, 22.15 and 23.0 do not. Output that cannot be parsed adds nothing. A
            // change to the rule must be made in both places.
            if (major < DshNodeRequirement::minimumMajor ||
                (major == DshNodeRequirement::minimumMajor && minor < DshNodeRequirement::minimumMinor))
                health.details.advice.push_back(tr("dsh 建议升级 Node"));
        }
    }
}

// An empty list leaves out the heading as well; otherwise a blank line separates the section from
// what comes before it.
void appendSection(std::vector<std::string>& lines, std::string_view title, const std::vector<Item>& items) {
    if (items.empty())
        return;
    lines.emplace_back();
    lines.push_back("[" + tr(title) + "]");
    for (const auto& i : items)
        lines.push_back(i.title + " — " + i.detail);
}

} // namespace

// Joins whatever is known: "Ubuntu" and "6.8.0" give "Ubuntu · 6.8.0", the kernel release alone
// gives "Linux 6.8.0", and two empty strings give "Linux".
std::string EnvironmentCheckInput::systemVersionString(const std::string& prettyName,
                                                       const std::string& kernelRelease) {
    if (prettyName.empty() && kernelRelease.empty())
        return "Linux";
    if (prettyName.empty())
        return "Linux " + kernelRelease;
    if (kernelRelease.empty())
        return prettyName;
    return prettyName + " · " + kernelRelease;
}

// "2.3" with build "145" gives "2.3 (145)"; an empty build or one equal to the version gives
// "2.3". An empty version means a development build, whatever the build number says.
std::string EnvironmentCheckInput::appVersionText(const std::string& shortVersion,
                                                  const std::string& buildVersion) {
    if (shortVersion.empty())
        return AppResources::tr("开发构建");
    if (!buildVersion.empty() && buildVersion != shortVersion)
        return shortVersion + " (" + buildVersion + ")";
    return shortVersion;
}

EnvironmentHealth EnvironmentCheck::health(const EnvironmentCheckInput& input,
                                           std::chrono::system_clock::time_point now) {
    EnvironmentHealth health;
    health.details.appVersion = input.appVersion;
    health.details.systemVersion = input.systemVersion;
    // Left unset without a runtime, which diagnosticText() prints as not found.
    if (input.bundledRuntime)
        health.details.runtimeVersion =
            AppResources::tr("后台服务 v%@ · Node %@",
                             {input.bundledRuntime->peltoVersion, input.bundledRuntime->nodeVersion});

    const DependencySnapshot& deps = input.dependencies;
    const auto agents = deps.agents();
    // True while at least one dependency is still being checked, so the lists may yet change.
    health.probing = deps.pelto.kind == Kind::checking || deps.git.kind == Kind::checking ||
                     deps.commandLineTools.kind == Kind::checking ||
                     std::any_of(agents.begin(), agents.end(),
                                 [](const auto& a) { return a.state.kind == Kind::checking; });

    // Until a phone is paired the daemon's state is not looked at, so pairing is the only row of
    // the two that can appear.
    if (!input.credentialsExist)
        health.needsAction.push_back(
            item("pairing", "配对手机", "还没有配对手机", button("配对", Action::of(Action::Kind::pair))));
    else
        daemonStep(input, now, health);

    // Only a definite denial asks for action. An unknown state is listed as unverifiable in the
    // details, since the check cannot tell whether there is anything to do.
    if (input.fullDiskAccess == PermissionState::denied)
        health.needsAction.push_back(item("fullDiskAccess", "完全磁盘访问", "读取桌面、文稿里的项目",
                                          button("去授权", Action::openSettings(fullDiskAccessSettingsURL)),
                                          note(input.fullDiskAccessDiagnosis, fullDiskAccessSettingsURL)));
    else if (input.fullDiskAccess == PermissionState::unknown)
        health.details.unverifiable.push_back(tr("完全磁盘访问"));

    // One denied target is enough, and all denied targets share a single row.
    if (std::any_of(input.automationTargets.begin(), input.automationTargets.end(),
                    [](const PermissionSubitem& s) { return s.state == PermissionState::denied; }))
        health.needsAction.push_back(item("automation", "控制终端", "把手机消息输入到终端",
                                          button("去授权", Action::openSettings(automationSettingsURL)),
                                          note(input.automationDiagnosis, automationSettingsURL)));

    agentsStep(input, agents, health);

    switch (input.loginItem.kind) {
    case LoginItemStatus::Kind::enabled:
        break;
    case LoginItemStatus::Kind::requiresApproval:
        health.needsAction.push_back(item("loginItem", "开机自动运行", "需要在系统设置里允许",
                                          button("去允许", Action::openSettings(loginItemSettingsURL))));
        break;
    case LoginItemStatus::Kind::disabled:
        health.optional.push_back(item("loginItem", "开机自动运行", "开机后自动上线",
                                       button("开启", Action::of(Action::Kind::enableLoginItem))));
        break;
    // Nothing can be offered here, so the reason goes to the details and no row is added.
    case LoginItemStatus::Kind::unavailable:
        health.details.loginItemUnavailable = input.loginItem.message;
        break;
    }

    // Git and the command line tools share one row, held back until both checks are done. After
    // that, either one missing brings it up.
    const bool toolsChecking =
        deps.git.kind == Kind::checking || deps.commandLineTools.kind == Kind::checking;
    if (!toolsChecking && !(deps.git.isAvailable() && deps.commandLineTools.isAvailable()))
        health.needsAction.push_back(item("developerTools", "开发者工具", "Git 和命令行工具是智能体的基础",
                                          button("安装", Action::of(Action::Kind::installDeveloperTools))));

    // Accessibility and notifications go to the optional list, so leaving them off does not raise
    // the count in statusText().
    if (!isInForce(input.accessibility))
        health.optional.push_back(item("accessibility", "辅助功能", "更准确识别终端输入",
                                       button("开启", Action::of(Action::Kind::authorizeAccessibility))));
    if (input.notifications == PermissionState::denied || input.notifications == PermissionState::optional)
        health.optional.push_back(item("notifications", "通知", "在这台电脑上显示提醒",
                                       button("开启", Action::of(Action::Kind::authorizeNotifications))));
    return health;
}

// Counts needsAction alone: with three such rows the text says 3, and transient or optional rows
// do not change it.
std::string EnvironmentHealth::statusText() const {
    if (needsAction.empty())
        return tr("一切正常");
    // Goes past the cached tr(), which takes a key only and has no way to put in a number.
    return AppResources::tr("%lld 项需要处理", {static_cast<std::int64_t>(needsAction.size())});
}

std::string EnvironmentHealth::optionalTitle() const {
    if (optional.empty())
        return tr("可选功能");
    return AppResources::tr("可选功能 · %lld 项未开启", {static_cast<std::int64_t>(optional.size())});
}

std::string EnvironmentHealth::diagnosticText() const {
    std::vector<std::string> lines;
    lines.push_back(tr("Zentrova 诊断信息"));
    lines.push_back(tr("应用版本: ") + details.appVersion);
    lines.push_back(tr("内置运行时: ") + (details.runtimeVersion ? *details.runtimeVersion : tr("未找到")));
    lines.push_back("Linux: " + details.systemVersion);
    // Works on a copy, so the transient rows can be printed under the same heading without
    // entering needsAction.
    std::vector<Item> attention = needsAction;
    attention.insert(attention.end(), transient.begin(), transient.end());
    appendSection(lines, "需要处理", attention);
    appendSection(lines, "可选", optional);
    // The heading is printed only if at least one of the three blocks below has something to say.
    if (!details.installedAgents.empty() || details.daemonProblem || !details.advice.empty()) {
        lines.emplace_back();
        lines.push_back("[" + tr("详情") + "]");
        if (!details.installedAgents.empty()) {
            std::string joined;
            // The separator goes before each name but the first.
            for (const auto& name : details.installedAgents)
                joined += (joined.empty() ? "" : tr("、")) + name;
            lines.push_back(tr("智能体: ") + joined);
        }
        if (details.daemonProblem)
            lines.push_back(tr("后台服务: ") + *details.daemonProblem);
        lines.insert(lines.end(), details.advice.begin(), details.advice.end());
    }
    std::string text;
    // Newlines go between lines only, so the text does not end with one.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

} // namespace zentrova::app
