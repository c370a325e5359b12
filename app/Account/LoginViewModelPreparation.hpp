#pragma once
// What both login screens' models are built with: the account service, the relay, this computer's
// device identity, its name, the application's version and where their work runs.

#include "kit/Auth/DeviceIdentity.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Runtime.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
class AccountAPI;
}
namespace zentrova::platform {
class Sleeper;
}

namespace zentrova::app {

/// Where a login screen's loop runs and waits: the central model's main executor, its pool for
/// blocking reads (the keychain's) and its sleeper.
struct LoginScheduling {
    std::optional<platform::Executor> mainExecutor;
    std::optional<platform::Executor> pool;
    std::shared_ptr<platform::Sleeper> sleeper;
};

struct LoginViewModelPreparation {
    std::shared_ptr<kit::AccountAPI> api;
    platform::Url serverURL;
    kit::DeviceIdentity deviceIdentity;
    std::string deviceName;
    std::optional<std::string> appVersion;
    LoginScheduling scheduling;
};

} // namespace zentrova::app
