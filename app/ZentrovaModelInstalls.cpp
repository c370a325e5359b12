/*
 * Works out which components this computer lacks and installs them one after another, showing
 * progress and failures through the model's published state. A request starts on the main queue,
 * where it is refused while other work runs or when npm is needed but not found. It then marks the
 * model as working and hands the list to a coroutine, which handles each component in its own way
 * and collects failures instead of stopping at the first. The working mark is cleared before the
 * failures are shown and the system state is refreshed.
 */
#include "app/Agents/DependencyProbe.hpp"
#include "app/Agents/DeveloperToolsInstaller.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/MainQueue.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;
using Component = ZentrovaModel::InstallableComponent;

namespace {

/// The npm package of an agent component; none for the runtime and the developer tools.
std::optional<std::string> npmPackage(Component component) {
    switch (component) {
    case Component::codex:
        return "@openai/codex";
    case Component::claude:
        return "@anthropic-ai/claude-code";
    case Component::pelto:
    case Component::commandLineTools:
        return std::nullopt;
    }
    // Reached only by a value outside the enumeration, which is treated as having no package.
    return std::nullopt;
}

// Derived from the package table, so a component given a package there also makes the install look
// for npm first.
bool needsNpm(Component component) {
    return npmPackage(component).has_value();
}

} // namespace

std::string ZentrovaModel::title(InstallableComponent component) {
    switch (component) {
    case Component::pelto:
        return AppResources::tr("后台服务");
    case Component::codex:
        return "Codex";
    case Component::claude:
        return "Claude Code";
    case Component::commandLineTools:
        return AppResources::tr("命令行工具");
    }
    return {};
}

// The order here is the order of installation. The runtime is listed whenever it is not available,
// while the others are listed only when their state is exactly missing, so any other state leaves
// them alone.
std::vector<Component> ZentrovaModel::missingComponents(const DependencySnapshot& snapshot) {
    std::vector<Component> missing;
    if (!snapshot.pelto.isAvailable())
        missing.push_back(Component::pelto);
    if (snapshot.codex.kind == InstallationState::Kind::missing)
        missing.push_back(Component::codex);
    if (snapshot.claude.kind == InstallationState::Kind::missing)
        missing.push_back(Component::claude);
    if (snapshot.commandLineTools.kind == InstallationState::Kind::missing)
        missing.push_back(Component::commandLineTools);
    return missing;
}

bool ZentrovaModel::hasInstallableComponents() const {
    return !missingComponents(dependencies_.peek()).empty();
}

void ZentrovaModel::installMissingComponents() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    auto missing = missingComponents(dependencies_.peek());
    if (missing.empty()) {
        statusMessage_.set(AppResources::tr("没有需要安装的组件"));
        return;
    }
    installComponents(std::move(missing));
}

// Every refusal returns before the working mark is set, so a refused request leaves nothing to
// undo.
void ZentrovaModel::installComponents(std::vector<InstallableComponent> components) {
    platform::MainQueue::assertCurrent(mainExecutor_);
    if (isWorking_.peek())
        return;
    std::optional<std::string> npm;
    const bool wantsNpm = std::any_of(components.begin(), components.end(), needsNpm);
    if (wantsNpm) {
        // Without a locator npm stays empty and the request ends just as when npm is not found.
        if (parts_.commandLocator)
            npm = parts_.commandLocator("npm");
        if (!npm) {
            errorMessage_.set(
                AppResources::tr("未找到 npm。请先安装 Node.js（nodejs.org），再回来点击安装。"));
            return;
        }
    }
    // Set before the coroutine is spawned, so a second request made before it begins is already
    // turned away.
    isWorking_.set(true);
    clearError();
    auto model = self();
    spawnOnMain([model, components = std::move(components), npm]() -> Async<void> {
        auto installing = model->installComponentsBody(components, npm);
        co_await std::move(installing);
    });
}

// The runtime is never fetched: the daemon comes only from the runtime shipped with the application,
// which is checked before each start. Its component succeeds when that runtime is there and fails at
// once when it is not.
Async<void> ZentrovaModel::installComponentsBody(std::vector<InstallableComponent> components,
                                                 std::optional<std::string> npm) {
    // One entry for each failed component; a failure does not keep the later ones from being
    // tried.
    std::vector<std::string> failures;
    // The tool environment may ask the login shell: it is made on the blocking pool.
    auto environment = std::make_shared<ZentrovaModelParts::Environment>();
    // Only npm runs use this environment. It is shared with the blocking task and read after the
    // wait; without a provider it stays as constructed.
    if (npm) {
        std::function<void()> make = [environment, provider = parts_.daemonEnvironmentProvider] {
            if (provider)
                *environment = provider();
        };
        co_await platform::Runtime::runBlocking(std::move(make));
    }
    auto runner = parts_.installRunner;
    for (const auto component : components) {
        const std::string name = title(component);
        installingComponent_.set(component);
        statusMessage_.set(AppResources::tr("正在安装 %@…", {name}));
        if (component == Component::pelto) {
            if (!hasBundledPelto())
                failures.push_back(name + AppResources::tr("：") + AppResources::tr("安装失败"));
            continue;
        }
        if (auto package = npmPackage(component)) {
            std::vector<std::string> arguments{"install", "-g", *package};
            // npm has a value here because installComponents refuses a list with a packaged
            // component when npm is not found. For Codex the command is "npm install -g
            // @openai/codex", limited to ten minutes.
            auto running = runner->run(*npm, std::move(arguments), *environment, std::chrono::seconds(600));
            const auto outcome = co_await std::move(running);
            // Tested before the exit code, so a run cut off at the limit is reported as a timeout
            // whatever code it left.
            if (outcome.timedOut)
                failures.push_back(name + AppResources::tr("：") + AppResources::tr("超时"));
            else if (outcome.exitCode != 0)
                failures.push_back(name + AppResources::tr("：") + AppResources::tr("安装失败"));
            continue;
        }
        // The installer gets this check to call for itself; the closure holds its own copy of the
        // runner handle.
        std::function<Async<bool>()> detect = [runner]() -> Async<bool> {
            co_return co_await DependencyProbe::developerToolsPresent(*runner);
        };
        auto installing = DeveloperToolsInstaller::install(*runner, std::move(detect));
        const auto result = co_await std::move(installing);
        if (result.failure)
            failures.push_back(name + AppResources::tr("：") + *result.failure);
    }
    installingComponent_.set(std::nullopt);
    isWorking_.set(false);
    statusMessage_.set(std::string());
    if (!failures.empty()) {
        std::string joined;
        // The separator goes between entries only: a Codex timeout and a failed Claude Code
        // install read "Codex：超时；Claude Code：安装失败" before translation.
        for (std::size_t i = 0; i < failures.size(); ++i) {
            if (i > 0)
                joined += AppResources::tr("；");
            joined += failures[i];
        }
        errorMessage_.set(AppResources::tr("以下组件安装失败：") + joined);
    }
    // Also runs after failures, since other components in the list may have been installed.
    refreshSystemState();
}

} // namespace zentrova::app
