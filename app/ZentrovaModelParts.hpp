#pragma once
// What the central model is built from. Every collaborator with side effects is a part with a
// production default, so that a test or a preview can pass its own; the application passes none.

#include "app/System/BundledPeltoRuntime.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {
class AccountAPI;
}
namespace zentrova::platform {
class Clock;
class CommandRunning;
class DefaultsStore;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class DependencyProbe;
class MacAccountSecretStoring;
class PeltoRuntimeChecking;
class TerminalCommandOpening;

struct ZentrovaModelParts {
    /// None: the relay's effective URL.
    std::optional<platform::Url> serverURLOverride;
    /// None: the data home is resolved from ZENTROVA_HOME_DIR, the test location or the home move.
    std::optional<std::filesystem::path> homeURLOverride;
    std::shared_ptr<kit::AccountAPI> accountClient;
    std::shared_ptr<MacAccountSecretStoring> accountSecretStore;
    std::shared_ptr<DependencyProbe> dependencyProbe;
    std::shared_ptr<TerminalCommandOpening> terminalCommandOpener;
    bool autostartDaemon = true;
    bool automaticallyRegisterLoginItem = true;
    bool migrateLegacyLaunchAgent = true;
    std::optional<std::string> legacyLaunchAgentPlistPath;
    std::optional<std::string> daemonCommandPath;
    /// The environment the daemon's PATH comes from, asked at each launch.
    std::function<std::map<std::string, std::string>()> daemonEnvironmentProvider;
    std::shared_ptr<platform::DefaultsStore> defaults;
    std::shared_ptr<platform::CommandRunning> installRunner;
    std::function<std::optional<std::string>(const std::string&)> commandLocator;
    std::function<std::optional<std::string>(const std::string&)> pathCommandLocator;
    /// Quitting runs this instead of stopping the daemon through the supervisor.
    std::function<platform::Async<void>()> terminationStopper;
    /// The runtime shipped with the application; none when it is missing.
    std::optional<BundledPeltoRuntime> bundledPelto;
    bool bundledPeltoGiven = false;
    std::shared_ptr<PeltoRuntimeChecking> runtimeChecker;
    std::optional<std::filesystem::path> shellHomeOverride;
    std::chrono::milliseconds recoveryInterval = std::chrono::seconds(10);
    /// The main queue the model is confined to, and the clock and sleeper of its delays. Defaults:
    /// the process's main queue, the system clock and sleeper.
    std::optional<platform::Executor> mainExecutor;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<platform::Sleeper> sleeper;

    // state, files, login
    /// Replaces one of the files shared with the daemon (access.key, settings.json) atomically and
    /// owner-only, and removes one. None: `kit::PrivateFile::write` and `platform::Files::remove`.
    std::function<void(const std::filesystem::path&, std::string_view)> credentialFileWriter;
    std::function<void(const std::filesystem::path&)> credentialFileRemover;
};

} // namespace zentrova::app
