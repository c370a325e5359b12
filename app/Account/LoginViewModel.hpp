#pragma once
// The e-mail and password login card's model and its three-step password reset: it checks the
// fields, calls the account service through an account session over an in-memory credential store,
// turns every failure into one line for the form, runs the resend cool-down of the reset code on its
// own clock, and hands a successful login's credentials to its callback, which stores them. The model
// keeps no credentials: the session's copy is deleted before the callback runs, and the password
// fields are emptied after every attempt. Main queue only; the views start the three requests in
// tasks of their own.

#include "app/Account/LoginViewModelPreparation.hpp"
#include "app/Observation/ModelObservation.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {
class AccountSession;
class InMemoryCredentialStore;
struct Credentials;
} // namespace zentrova::kit

namespace zentrova::app {

class LoginViewModel {
public:
    /// Called once a login or a reset succeeded, with the credentials and the trimmed address used.
    using OnSuccess = std::function<void(const kit::Credentials&, const std::string& email)>;
    using Factory = std::function<std::shared_ptr<LoginViewModel>(LoginViewModelPreparation, OnSuccess)>;
    using WallTime = std::chrono::system_clock::time_point;
    using Now = std::function<WallTime()>;

    enum class ResetStep { idle, email, code, newPassword };

    /// How long a reset code must be before the code step may go on, and a new password.
    static constexpr std::size_t minimumCodeLength = 6;
    static constexpr std::size_t minimumPasswordLength = 10;
    static constexpr std::chrono::seconds resendCooldown{60};

    LoginViewModel(std::shared_ptr<kit::AccountAPI> api, platform::Url serverURL,
                   kit::DeviceIdentity deviceIdentity, std::string deviceName,
                   std::optional<std::string> appVersion, OnSuccess onSuccess);
    /// The application's factory: the model over the central model's preparation.
    static std::shared_ptr<LoginViewModel> make(LoginViewModelPreparation preparation, OnSuccess onSuccess);

    LoginViewModel(const LoginViewModel&) = delete;
    LoginViewModel& operator=(const LoginViewModel&) = delete;
    virtual ~LoginViewModel();

    ObservationRegistrar registrar;
    Published<std::string> email{registrar};
    Published<std::string> password{registrar};
    Published<std::string> resetEmail{registrar};
    Published<std::string> resetCode{registrar};
    Published<std::string> newPassword{registrar};
    Published<bool> isSubmitting{registrar, false};
    Published<ResetStep> resetStep{registrar, ResetStep::idle};
    Published<std::optional<std::string>> errorMessage{registrar};
    Published<std::optional<WallTime>> resendAvailableAt{registrar};
    /// The cool-down's clock; every assignment notifies.
    Published<Now> now;

    bool canSubmit() const;
    bool canSendCode() const;
    bool canConfirmCode() const;
    bool canSubmitNewPassword() const;
    /// Whole seconds until a new code may be asked for, rounded up; 0 when none is pending or past.
    long long resendSecondsLeft() const;
    std::string resendTitle() const;
    std::string resetSentToText() const;

    /// Signs in with `email` (trimmed) and `password` (as typed); empties `password` on every way out.
    platform::Async<void> login();
    /// Asks for a reset code for `resetEmail`; also the resend of the code step.
    platform::Async<void> sendResetCode();
    /// Resets the password with the code and signs in; empties `newPassword` on every way out.
    platform::Async<void> submitNewPassword();
    /// Back to `idle` with every reset field emptied, the error and the cool-down cleared.
    void cancelPasswordReset();
    /// `code` to `email`, `newPassword` to `code`; other steps stay. No field is cleared.
    void stepBack();
    void clearError();

    /// The address as the settings show it: the name's first character, "***", then "@" and the
    /// domain unchanged; "***" alone when there is no name before an "@".
    static std::string masked(const std::string& email);
    /// An "@" after at least one character, and after it a "." followed by at least two characters.
    static bool looksLikeEmail(std::string_view text);
    /// `text` without spaces and tabs at either end (line breaks stay).
    static std::string trimmed(std::string_view text);

    /// "MacLoginViewModel(<fields redacted>)": no field, and never a password, is part of it.
    std::string description() const;

protected:
    /// A model without an account service, for stand-ins: its requests do nothing.
    LoginViewModel();

private:
    /// The success path shared by login and reset: the error cleared, the session's copy deleted,
    /// the callback told.
    void succeeded(const kit::Credentials& credentials, const std::string& address);
    void failed(std::exception_ptr error);

    std::shared_ptr<kit::AccountAPI> api_;
    std::shared_ptr<kit::InMemoryCredentialStore> inMemoryStore_;
    std::unique_ptr<kit::AccountSession> session_;
    OnSuccess onSuccess_;
};

} // namespace zentrova::app
