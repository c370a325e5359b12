#pragma once
// The computer's side of the QR login over the relay. `begin` makes a fresh login key pair, registers
// its public key ("/v1/auth/request") and asks for a pairing code ("/v1/pairing/codes"); `poll` asks
// for the login's state and, once the phone has approved, opens the account secret and the access
// token that the phone and the relay sealed to the login key. The client keeps nothing between calls
// and never retries: the login view decides how often to poll and when to start again.

#include "kit/Auth/ScanLoginClienting.hpp"
#include "platform/Url.hpp"
#include "platform/http/HttpSession.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace zentrova::kit {

class PeltoDiagnostics;

class ScanLoginClient final : public ScanLoginClienting {
public:
    static constexpr std::string_view clientHeader = "ios/1.0.0";
    static constexpr std::chrono::seconds requestTimeout{20};
    static constexpr std::string_view requestRoute = "/v1/auth/request";
    static constexpr std::string_view pairingCodeRoute = "/v1/pairing/codes";

    /// Tells `diagnostics` the server URL; `diagnostics` must outlive the client.
    ScanLoginClient(platform::Url serverURL, std::shared_ptr<platform::HttpSession> session,
                    PeltoDiagnostics& diagnostics);

    /// Throws ScanLoginError for the registration's failures (an empty registration reply is
    /// invalidResponse), BoxError from making the key pair, CancellationError; the pairing code's
    /// failures only leave the login without a code and with a lifetime of `ScanLoginPending::ttl`,
    /// except a cancellation.
    platform::Async<ScanLoginPending> begin(DeviceDescriptor device) const override;
    /// Throws ScanLoginError or CancellationError.
    platform::Async<ScanLoginPoll> poll(ScanLoginPending pending, DeviceDescriptor device) const override;

    platform::Url serverURL;
    std::shared_ptr<platform::HttpSession> session;
    PeltoDiagnostics* diagnostics;

private:
    /// POSTs `body` to `route` and returns the body of a 2xx answer; records one "http" event.
    platform::Async<std::string> send(std::string_view route, std::string body) const;
};

} // namespace zentrova::kit
