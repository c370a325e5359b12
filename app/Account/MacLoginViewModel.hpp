#pragma once
// The e-mail and password login screen's model. The central model builds it with the login
// preparation and a success callback that stores the login; the screen comes with the login views,
// until then the application builds none.

#include "app/Account/LoginViewModelPreparation.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::kit {
struct Credentials;
}

namespace zentrova::app {

class MacLoginViewModel {
public:
    /// Called once a login succeeded, with the credentials and the e-mail address as typed.
    using OnSuccess = std::function<void(const kit::Credentials&, const std::string& email)>;
    using Factory = std::function<std::shared_ptr<MacLoginViewModel>(LoginViewModelPreparation, OnSuccess)>;

    MacLoginViewModel() = default;
    MacLoginViewModel(const MacLoginViewModel&) = delete;
    MacLoginViewModel& operator=(const MacLoginViewModel&) = delete;
    virtual ~MacLoginViewModel() = default;

    /// The address as the settings show it: the name's first character, "***", then "@" and the
    /// domain unchanged; "***" alone when there is no name before an "@".
    static std::string masked(const std::string& email);
};

} // namespace zentrova::app
