#pragma once
// What both login screens' models are built with: the account service, the relay, this computer's
// device identity, its name and the application's version, and where the models run and wait (the
// central model's main queue, pool, clock and sleeper).

#include "kit/Auth/DeviceIdentity.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
class AccountAPI;
}

namespace zentrova::platform {
class Clock;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

/// The queue, pool, clock and sleeper a login model runs on; whoever builds the model gives all four.
struct LoginViewModelRuntime {
    /// Where the model's loops run and its observers are told: the application's main queue.
    platform::Executor mainExecutor;
    /// Where blocking reads (the device id in the keychain) start, off the main queue.
    platform::Executor pool;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<platform::Sleeper> sleeper;
};

struct LoginViewModelPreparation {
    std::shared_ptr<kit::AccountAPI> api;
    platform::Url serverURL;
    kit::DeviceIdentity deviceIdentity;
    std::string deviceName;
    std::optional<std::string> appVersion;
    LoginViewModelRuntime runtime;
};

} // namespace zentrova::app
