#pragma once
// What both login screens' models are built with: the account service, the relay, this computer's
// device identity, its name and the application's version.

#include "kit/Auth/DeviceIdentity.hpp"
#include "platform/Url.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
class AccountAPI;
}

namespace zentrova::app {

struct LoginViewModelPreparation {
    std::shared_ptr<kit::AccountAPI> api;
    platform::Url serverURL;
    kit::DeviceIdentity deviceIdentity;
    std::string deviceName;
    std::optional<std::string> appVersion;
};

} // namespace zentrova::app
