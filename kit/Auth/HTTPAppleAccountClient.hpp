#pragma once
// The Apple account calls over the account service on the relay server: a fresh nonce, whether an
// Apple identity has an account, linking it to the signed-in account, and deleting an account. Each
// call is one exchange beside the relay API's routes (PeltoAPI::exchange): 20 s per request, no
// retries, no state between calls.

#include "kit/Auth/AppleAccountServing.hpp"
#include "platform/Url.hpp"
#include "platform/http/HttpSession.hpp"

#include <chrono>
#include <memory>
#include <string_view>

namespace zentrova::kit {

class HTTPAppleAccountClient final : public AppleAccountServing {
public:
    static constexpr std::string_view clientHeader = "ios/1.0.0";
    static constexpr std::chrono::seconds requestTimeout{20};

    HTTPAppleAccountClient(platform::Url serverURL, std::shared_ptr<platform::HttpSession> session);

    // Each throws AppleAccountError, or CancellationError when the task (or the request) was
    // cancelled.
    platform::Async<std::string> nonce() const override;
    platform::Async<bool> lookup(AppleAuthorization authorization, std::string nonce) const override;
    platform::Async<AppleLinkOutcome> link(AppleAuthorization authorization, std::string nonce,
                                           std::string bearerToken) const override;
    platform::Async<AppleServerDeleteResult> deleteAccount(std::string bearerToken,
                                                           std::optional<AppleAuthorization> authorization,
                                                           std::optional<std::string> nonce) const override;

    const platform::Url serverURL;
    const std::shared_ptr<platform::HttpSession> session;

private:
    /// Sends one request and returns the body of a 2xx answer.
    platform::Async<std::string> perform(std::string method, std::string_view path,
                                         std::optional<std::string> body,
                                         std::optional<std::string> bearerToken) const;
};

} // namespace zentrova::kit
