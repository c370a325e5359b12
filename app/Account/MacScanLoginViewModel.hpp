#pragma once
// The QR login screen's model: the code the phone scans and the wait for its approval. The central
// model builds it with a QR login client, the login preparation and a success callback that stores
// the login; the screen comes with the login views, until then the application builds none.

#include "app/Account/LoginViewModelPreparation.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
struct Credentials;
class ScanLoginClienting;
class SecureSecret;
} // namespace zentrova::kit

namespace zentrova::app {

class MacScanLoginViewModel {
public:
    /// Called once the phone approved, with the credentials, the account secret it sealed to this
    /// computer (the callback owns it from then on and wipes it) and the masked e-mail, if told.
    using OnSuccess = std::function<void(const kit::Credentials&, std::shared_ptr<kit::SecureSecret> secret,
                                         const std::optional<std::string>& maskedEmail)>;
    using Factory = std::function<std::shared_ptr<MacScanLoginViewModel>(
        std::shared_ptr<kit::ScanLoginClienting>, LoginViewModelPreparation, OnSuccess)>;

    MacScanLoginViewModel() = default;
    MacScanLoginViewModel(const MacScanLoginViewModel&) = delete;
    MacScanLoginViewModel& operator=(const MacScanLoginViewModel&) = delete;
    virtual ~MacScanLoginViewModel() = default;
};

} // namespace zentrova::app
