#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/System/AppRelauncher.hpp"
#include "app/System/FileAccessAuthorization.hpp"
#include "app/System/PermissionSetup.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/OperatingSystem.hpp"
#include "zentrova/Version.hpp"

#include <ctime>
#include <filesystem>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

constexpr const char* loginItemAutoRegisteredKey = "loginItemAutoRegistered";
constexpr auto unforcedProbeOvertake = std::chrono::seconds(10);
constexpr auto relaunchTimeout = std::chrono::seconds(30);

PermissionState stateOf(const PermissionSnapshot& snapshot, std::string_view id) {
    const auto* item = snapshot.item(id);
    return item ? item->state : PermissionState::unknown;
}

/// Marks a permission probe as started now and hands out its generation.
std::int64_t beginProbe(Published<bool>& inFlight,
                        Published<std::optional<platform::Clock::WallTime>>& startedAt,
                        Published<std::int64_t>& generation, platform::Clock::WallTime now) {
    inFlight.set(true);
    startedAt.set(now);
    generation.set(generation.peek() + 1);
    return generation.peek();
}

/// Desktop notifications need no consent, only a notification server on the session bus (and a run
/// that is no test process). After a request the error line says why nothing changed when the probe
/// still finds none.
void explainNotifications(const PermissionSnapshot& snapshot, Published<std::optional<std::string>>& error) {
    if (snapshot.item("notifications") && stateOf(snapshot, "notifications") != PermissionState::granted)
        error.set(AppResources::tr("没有可用的桌面通知服务，这台电脑上的提醒不会显示。"));
}

/// The local time of day, "HH:MM:SS".
} // namespace

LoginItemManaging& ZentrovaModel::loginItemService() {
    return *parts_.loginItemManager;
}

PermissionProbing& ZentrovaModel::permissionProbe() {
    return *parts_.permissionProbe;
}

const PermissionSetupActions& ZentrovaModel::permissionSetupActions() {
    return *parts_.permissionSetupActions;
}

const CodeIdentity& ZentrovaModel::codeIdentity() const {
    if (!codeIdentity_)
        const_cast<ZentrovaModel*>(this)->codeIdentity_ =
            parts_.codeIdentity ? *parts_.codeIdentity : CodeIdentity::current();
    return *codeIdentity_;
}

// ---- The probe ------------------------------------------------------------------------------

// An unforced refresh is absorbed while a probe runs that started 10 s ago or less; the generation
// decides which result is stored, so a probe overtaken by a later start changes nothing.
void ZentrovaModel::refreshPermissions(bool force) {
    if (uiPreviewEnabled_)
        return;
    if (permissionRefreshInFlight_.peek() && !force) {
        const auto& started = permissionRefreshStartedAt_.peek();
        if (!started || clock().now() - *started <= unforcedProbeOvertake)
            return;
    }
    const std::int64_t generation = beginProbe(permissionRefreshInFlight_, permissionRefreshStartedAt_,
                                               permissionRefreshGeneration_, clock().now());
    spawnOnMain(
        [model = self(), generation]() -> Async<void> { co_await model->probePermissions(generation); });
}

Async<void> ZentrovaModel::probePermissions(std::int64_t generation) {
    auto probing = permissionProbe().snapshot();
    PermissionSnapshot snapshot = co_await std::move(probing);
    if (permissionRefreshGeneration_.peek() != generation)
        co_return;
    PermissionGrantHistory history(defaults());
    permissions_.set(
        PermissionAdvisor::annotate(std::move(snapshot), codeIdentity(), history, settingsOpenedFor_.peek()));
    permissionRefreshInFlight_.set(false);
}

std::optional<PermissionItem> ZentrovaModel::fullDiskAccessItem() const {
    const auto* item = permissions_.get().item("fullDiskAccess");
    return item ? std::optional<PermissionItem>(*item) : std::nullopt;
}

PermissionState ZentrovaModel::fullDiskAccessState() const {
    return stateOf(permissions_.get(), "fullDiskAccess");
}

PermissionState ZentrovaModel::terminalAutomationState() const {
    const auto* automation = permissions_.get().item("automation");
    if (!automation)
        return PermissionState::optional;
    for (const auto& sub : automation->subitems)
        if (sub.id == "terminal")
            return sub.state;
    return PermissionState::optional;
}

// ---- One-click setup and single permissions -------------------------------------------------

void ZentrovaModel::authorizeAllPermissions() {
    if (isAuthorizingAllPermissions_.peek())
        return;
    auto steps = PermissionSetupPlanner::steps(permissions_.peek());
    if (steps.empty())
        return;
    auto has = [&](PermissionSetupStep::Kind kind) {
        return std::any_of(steps.begin(), steps.end(),
                           [&](const PermissionSetupStep& s) { return s.kind == kind; });
    };
    auto opened = settingsOpenedFor_.peek();
    if (has(PermissionSetupStep::Kind::fullDiskAccessSettings))
        opened.insert("fullDiskAccess");
    if (has(PermissionSetupStep::Kind::accessibilityPrompt))
        opened.insert("accessibility");
    settingsOpenedFor_.set(std::move(opened));
    const bool asksNotifications = has(PermissionSetupStep::Kind::notificationsPrompt);
    isAuthorizingAllPermissions_.set(true);
    PermissionSetupExecutor executor{permissionSetupActions()};
    spawnOnMain([model = self(), executor, steps = std::move(steps), asksNotifications]() -> Async<void> {
        co_await executor.run(steps);
        auto reading = model->loginItemService().status();
        model->loginItem_.set(co_await std::move(reading));
        model->isAuthorizingAllPermissions_.set(false);
        if (model->uiPreviewEnabled_)
            co_return;
        const std::int64_t generation =
            beginProbe(model->permissionRefreshInFlight_, model->permissionRefreshStartedAt_,
                       model->permissionRefreshGeneration_, model->clock().now());
        co_await model->probePermissions(generation);
        if (asksNotifications && model->permissionRefreshGeneration_.peek() == generation)
            explainNotifications(model->permissions_.peek(), model->errorMessage_);
    });
}

// Accessibility, full disk access and the terminal's automation have nothing to ask for here; each
// still records the settings it would have opened, so the diagnosis reads as it would anywhere.
void ZentrovaModel::authorizeAccessibility() {
    settingsOpenedFor_.update([](auto& set) { set.insert("accessibility"); });
    FileAccessAuthorization::openSettingsPane(FileAccessAuthorization::accessibilitySettingsURL);
    refreshPermissions(true);
}

void ZentrovaModel::authorizeFileAccess() {
    settingsOpenedFor_.update([](auto& set) { set.insert("fullDiskAccess"); });
    FileAccessAuthorization::openFullDiskAccess({});
}

void ZentrovaModel::authorizeTerminalAutomation() {
    spawnOnMain([model = self()]() -> Async<void> {
        co_await FileAccessAuthorization::requestTerminalAutomation();
        model->refreshPermissions(false);
    });
}

// The request is a new probe of whether a notification server is there; without one the error line
// says so, since nothing else would change on the page.
void ZentrovaModel::authorizeNotifications() {
    if (uiPreviewEnabled_)
        return;
    const std::int64_t generation = beginProbe(permissionRefreshInFlight_, permissionRefreshStartedAt_,
                                               permissionRefreshGeneration_, clock().now());
    spawnOnMain([model = self(), generation]() -> Async<void> {
        co_await model->probePermissions(generation);
        if (model->permissionRefreshGeneration_.peek() == generation)
            explainNotifications(model->permissions_.peek(), model->errorMessage_);
    });
}

// ---- The login item -------------------------------------------------------------------------

void ZentrovaModel::authorizeLoginItem() {
    if (loginItem_.peek().kind == LoginItemStatus::Kind::requiresApproval) {
        FileAccessAuthorization::openSettingsPane(EnvironmentCheck::loginItemSettingsURL);
        return;
    }
    spawnOnMain([model = self()]() -> Async<void> {
        auto setting = model->loginItemService().setEnabled(true);
        const LoginItemStatus status = co_await std::move(setting);
        model->loginItem_.set(status);
        if (status.kind == LoginItemStatus::Kind::requiresApproval)
            FileAccessAuthorization::openSettingsPane(EnvironmentCheck::loginItemSettingsURL);
        else if (status.kind == LoginItemStatus::Kind::unavailable)
            model->errorMessage_.set(AppResources::tr("登录项设置失败：%@", {status.message}));
        model->refreshPermissions(false);
    });
}

void ZentrovaModel::toggleLoginItem() {
    spawnOnMain([model = self()]() -> Async<void> {
        const bool enable = model->loginItem_.peek().kind != LoginItemStatus::Kind::enabled;
        auto setting = model->loginItemService().setEnabled(enable);
        model->loginItem_.set(co_await std::move(setting));
    });
}

// Marked before the attempt, so that a failed registration is not repeated on its own.
Async<void> ZentrovaModel::registerLoginItemAutomatically(bool force) {
    if (!automaticallyRegisterLoginItem_)
        co_return;
    if (!force && defaults().boolValue(loginItemAutoRegisteredKey))
        co_return;
    defaults().set(loginItemAutoRegisteredKey, platform::DefaultsValue(true));
    auto model = self();
    auto setting = loginItemService().setEnabled(true);
    model->loginItem_.set(co_await std::move(setting));
}

void ZentrovaModel::relaunchApp() {
    std::optional<std::string> executable;
    if (parts_.executablePathProvider) {
        executable = parts_.executablePathProvider();
    } else {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            executable = path.string();
    }
    if (!executable || executable->empty()) {
        errorMessage_.set(AppResources::tr("找不到 Zentrova 的程序文件，无法重新启动。"));
        return;
    }
    const auto command =
        AppRelauncher::command(*executable, static_cast<std::int32_t>(::getpid()), relaunchTimeout);
    const auto pid = parts_.relaunchSpawner(command.executable, command.arguments);
    if (!pid) {
        errorMessage_.set(AppResources::tr("无法重新启动，请手动重新打开。"));
        return;
    }
    parts_.terminationRequester();
}

// ---- The environment check and the first-run guide -------------------------------------------

EnvironmentHealth ZentrovaModel::environmentHealth() const {
    const PermissionSnapshot& snapshot = permissions_.get();
    EnvironmentCheckInput input;
    if (!systemVersion_)
        systemVersion_ = parts_.systemVersionProvider
                             ? parts_.systemVersionProvider()
                             : EnvironmentCheckInput::systemVersionString(
                                   platform::OperatingSystem::prettyName().value_or(""),
                                   platform::OperatingSystem::kernelRelease());
    input.systemVersion = *systemVersion_;
    input.fullDiskAccess = stateOf(snapshot, "fullDiskAccess");
    input.accessibility = stateOf(snapshot, "accessibility");
    input.notifications = stateOf(snapshot, "notifications");
    if (const auto* item = snapshot.item("fullDiskAccess"))
        input.fullDiskAccessDiagnosis = item->diagnosis;
    if (const auto* item = snapshot.item("automation")) {
        input.automationTargets = item->subitems;
        input.automationDiagnosis = item->diagnosis;
    }
    input.loginItem = loginItem_.get();
    input.daemonState = daemonState_.get();
    input.credentialsExist = credentialsExist_.get();
    input.daemonDownSince = daemonDownSince_.get();
    input.dependencies = dependencies_.get();
    input.dshNodeVersionOutput = dshNodeVersionOutput_.get();
    if (const auto& runtime = parts_.bundledPelto)
        input.bundledRuntime =
            EnvironmentCheckInput::RuntimeVersions{runtime->peltoVersion, runtime->nodeVersion};
    input.appVersion = EnvironmentCheckInput::appVersionText(versionString, {});
    auto health = EnvironmentCheck::health(input, clock().now());
    // "重新检查" and the page's own checks show that they ran: the headline reads "正在检查…" while
    // the probe runs, and the details name the time of the last check (a probe of the permissions
    // that ends in a moment would otherwise change nothing on the screen).
    health.probing = health.probing || permissionRefreshInFlight_.get();
    if (const auto& started = permissionRefreshStartedAt_.get())
        health.details.advice.push_back(AppResources::tr("上次检查：%@", {AppWordings::clockTime(*started)}));
    return health;
}

void ZentrovaModel::recheckEnvironment() {
    if (!uiPreviewEnabled_)
        refreshSystemState();
    refreshPermissions(true);
}

void ZentrovaModel::advanceOnboarding() {
    OnboardingFlow flow = onboarding_.peek();
    flow.completed = flow.completed || onboardingCompleted_.peek();
    flow = OnboardingFlow::advanced(flow);
    // A press that changes nothing (at the end) is still announced, so that the window redraws.
    if (!onboarding_.set(flow))
        observation_.didChange(&onboarding_);
    if (!flow.completed)
        return;
    defaults().set(OnboardingFlow::completedKey, platform::DefaultsValue(true));
    onboardingCompleted_.set(true);
    refreshPermissions(false);
}

void ZentrovaModel::backOnboarding() {
    if (!onboarding_.set(OnboardingFlow::backed(onboarding_.peek())))
        observation_.didChange(&onboarding_);
}

} // namespace zentrova::app
