/*
 * Runs the password login and the password reset by emailed code, and publishes the fields,
 * progress and error texts. A request checks its input first, so that bad input is answered
 * without asking the service, then raises `isSubmitting`, waits, and lowers it after success or
 * failure alike. The reset keeps its address and code in the fields until `submitNewPassword`
 * sends them with the new password. Login and reset both end in `succeeded`, which empties the
 * in-memory store given to the session before it hands the credentials to the callback.
 */
#include "app/Account/LoginViewModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/Auth/AccountAPI.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountFlowError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/InMemoryCredentialStore.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <cmath>

namespace zentrova::app {

namespace {

std::string unavailableMessage() {
    return kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::unavailable));
}

} // namespace

// Leaves `api_` and `session_` empty. The three requests test for that and return without asking a
// service.
LoginViewModel::LoginViewModel()
    : now(registrar, [] { return std::chrono::system_clock::now(); }) {}

// `api` is copied into `api_` before it is moved into the session, and the session is given
// `inMemoryStore_`. Members are initialised in declaration order, so `api_` and `inMemoryStore_`
// must be declared before `session_`.
LoginViewModel::LoginViewModel(std::shared_ptr<kit::AccountAPI> api, platform::Url serverURL,
                               kit::DeviceIdentity deviceIdentity, std::string deviceName,
                               std::optional<std::string> appVersion, OnSuccess onSuccess)
    : now(registrar, [] { return std::chrono::system_clock::now(); })
    , api_(api)
    , inMemoryStore_(std::make_shared<kit::InMemoryCredentialStore>())
    , session_(std::make_unique<kit::AccountSession>(
          std::move(api), inMemoryStore_, std::move(deviceIdentity), std::move(serverURL),
          kit::DeviceDescriptor::Kind::macApp, std::move(deviceName), std::move(appVersion)))
    , onSuccess_(std::move(onSuccess)) {}

std::shared_ptr<LoginViewModel> LoginViewModel::make(LoginViewModelPreparation preparation,
                                                     OnSuccess onSuccess) {
    return std::make_shared<LoginViewModel>(
        std::move(preparation.api), std::move(preparation.serverURL), std::move(preparation.deviceIdentity),
        std::move(preparation.deviceName), std::move(preparation.appVersion), std::move(onSuccess));
}

LoginViewModel::~LoginViewModel() = default;

std::string LoginViewModel::description() const {
    return "MacLoginViewModel(<fields redacted>)";
}

// ---- Derived values ----------------------------------------------------------------------------------

bool LoginViewModel::canSubmit() const {
    // The password is not trimmed, here or in `login`: blanks can be part of it.
    return !isSubmitting.get() && !trimmed(email.get()).empty() && !password.get().empty();
}

bool LoginViewModel::canSendCode() const {
    // Asks for some text only; the form of the address is checked by `sendResetCode`.
    return !isSubmitting.get() && !trimmed(resetEmail.get()).empty();
}

bool LoginViewModel::canConfirmCode() const {
    // Counts characters of the trimmed code, not bytes, so surrounding blanks do not help to reach
    // the minimum.
    return !isSubmitting.get() &&
           platform::text::characterCount(trimmed(resetCode.get())) >= minimumCodeLength;
}

bool LoginViewModel::canSubmitNewPassword() const {
    return !isSubmitting.get() && !newPassword.get().empty();
}

long long LoginViewModel::resendSecondsLeft() const {
    const auto& availableAt = resendAvailableAt.get();
    if (!availableAt)
        return 0;
    const std::chrono::duration<double> left = *availableAt - now.get()();
    if (left.count() <= 0)
        return 0;
    // Rounded up, so 59.2 seconds show as 60 and 0.3 as 1. The result reaches 0 only when the wait
    // is over, which is when `resendTitle` drops the countdown.
    return static_cast<long long>(std::ceil(left.count()));
}

std::string LoginViewModel::resendTitle() const {
    const long long left = resendSecondsLeft();
    if (left > 0)
        return AppResources::tr("重新发送（%d 秒）", {left});
    return AppResources::tr("重新发送");
}

std::string LoginViewModel::resetSentToText() const {
    return AppResources::tr("已发送到 %@", {masked(resetEmail.get())});
}

// ---- Requests ----------------------------------------------------------------------------------------

void LoginViewModel::succeeded(const kit::Credentials& credentials, const std::string& address) {
    errorMessage.set(std::nullopt);
    inMemoryStore_->remove();
    // Runs inside the caller's request with `isSubmitting` still true, so a login started directly
    // from the callback returns at its guard.
    if (onSuccess_)
        onSuccess_(credentials, address);
}

void LoginViewModel::failed(std::exception_ptr error) {
    // A cancelled request is not reported, and an earlier error text stays as it was.
    if (platform::isCancellation(error))
        return;
    try {
        // An `AccountFlowError` brings its own text; other exceptions get the general unavailable
        // message.
        std::rethrow_exception(error);
    } catch (const kit::AccountFlowError& flow) {
        errorMessage.set(flow.message);
    } catch (...) {
        errorMessage.set(unavailableMessage());
    }
}

platform::Async<void> LoginViewModel::login() {
    if (isSubmitting.peek())
        co_return;
    // Address and password are copied before the wait, so edits to the fields meanwhile change
    // neither what is sent nor the address passed to the callback.
    const std::string address = trimmed(email.peek());
    const std::string typed = password.peek();
    // Nothing to send is no error and sets no text. From here on, each way out of the login
    // empties the password field.
    if (address.empty() || typed.empty() || !session_) {
        password.set("");
        co_return;
    }
    if (!looksLikeEmail(address)) {
        errorMessage.set(
            kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::emailInvalid)));
        password.set("");
        co_return;
    }
    isSubmitting.set(true);
    std::exception_ptr failure;
    try {
        kit::Credentials credentials = co_await session_->login(address, typed);
        // Stands inside the `try`, so an exception from the success callback also ends in `failed`
        // and the flag is still lowered.
        succeeded(credentials, address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failed(failure);
    isSubmitting.set(false);
    password.set("");
}

platform::Async<void> LoginViewModel::sendResetCode() {
    if (isSubmitting.peek() || !api_)
        co_return;
    const std::string address = trimmed(resetEmail.peek());
    if (address.empty())
        co_return;
    if (!looksLikeEmail(address)) {
        errorMessage.set(
            kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::emailInvalid)));
        co_return;
    }
    isSubmitting.set(true);
    std::exception_ptr failure;
    try {
        // Goes to the service directly, without the session, since asking for a code yields no
        // credentials.
        co_await api_->requestEmailCode(address, kit::EmailCodePurpose::reset);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Puts the address the code went to back into the field, over any edit made during the
        // wait, because `submitNewPassword` reads it from there.
        resetEmail.set(address);
        errorMessage.set(std::nullopt);
        // The wait counts from the service's answer, not from the request. After a failure neither
        // this time nor the step changes.
        resendAvailableAt.set(now.peek()() + resendCooldown);
        resetStep.set(ResetStep::code);
    } else if (!platform::isCancellation(failure)) {
        // Worded here because `failed` has no branch for `AccountError` and would replace its
        // specific text with the general one.
        try {
            std::rethrow_exception(failure);
        } catch (const kit::AccountError& error) {
            errorMessage.set(kit::AccountSession::message(error));
        } catch (...) {
            errorMessage.set(unavailableMessage());
        }
    }
    isSubmitting.set(false);
}

platform::Async<void> LoginViewModel::submitNewPassword() {
    if (isSubmitting.peek() || newPassword.peek().empty() || !session_)
        co_return;
    const std::string typed = newPassword.peek();
    // Measured in characters, so a letter of several bytes counts once. Too short a password is
    // left in the field, and the reset stays at its step.
    if (platform::text::characterCount(typed) < minimumPasswordLength) {
        errorMessage.set(
            kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::weakPassword)));
        co_return;
    }
    isSubmitting.set(true);
    // Address and code are copied because `cancelPasswordReset` empties both fields below, before
    // `succeeded` needs the address.
    const std::string address = trimmed(resetEmail.peek());
    const std::string code = trimmed(resetCode.peek());
    std::exception_ptr failure;
    try {
        kit::Credentials credentials = co_await session_->resetPassword(address, code, typed);
        errorMessage.set(std::nullopt);
        cancelPasswordReset();
        succeeded(credentials, address);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure the step, address and code remain, so another password can be tried or
    // `stepBack` used; just the new password is emptied.
    if (failure)
        failed(failure);
    isSubmitting.set(false);
    newPassword.set("");
}

void LoginViewModel::cancelPasswordReset() {
    resetStep.set(ResetStep::idle);
    resetEmail.set("");
    resetCode.set("");
    newPassword.set("");
    errorMessage.set(std::nullopt);
    resendAvailableAt.set(std::nullopt);
}

void LoginViewModel::stepBack() {
    // Going back keeps the typed fields, the error text and the resend time. It stops at the
    // address step; `cancelPasswordReset` is what returns to idle and clears them.
    switch (resetStep.peek()) {
    case ResetStep::code:
        resetStep.set(ResetStep::email);
        break;
    case ResetStep::newPassword:
        resetStep.set(ResetStep::code);
        break;
    case ResetStep::idle:
    case ResetStep::email:
        break;
    }
}

void LoginViewModel::clearError() {
    errorMessage.set(std::nullopt);
}

// ---- Address helpers ---------------------------------------------------------------------------------

std::string LoginViewModel::masked(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0)
        return "***";
    // The first character whole, however many bytes its UTF-8 form takes.
    std::size_t first = 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. For "é", stored as C3 A9, A9 & C0 is
    // 80, so `first` moves to 2 and both bytes are kept. The bound stops the scan at the @.
    while (first < at && (static_cast<unsigned char>(email[first]) & 0xC0) == 0x80)
        ++first;
    return email.substr(0, first) + "***" + email.substr(at);
}

bool LoginViewModel::looksLikeEmail(std::string_view text) {
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const auto dot = text.find('.', at + 1);
    if (dot == std::string_view::npos)
        return false;
    return platform::text::characterCount(text.substr(dot + 1)) >= 2;
}

std::string LoginViewModel::trimmed(std::string_view text) {
    return platform::text::trim(text, platform::text::isSpaceOrTab);
}

} // namespace zentrova::app
