#pragma once
// The phone's lookup of a pairing code that a waiting computer shows: the relay resolves the code to
// the computer's login public key. Every step is recorded in the diagnostics; every outcome is a
// typed error. Holds no mutable state, so several resolves may run at once.

#include "kit/Auth/PairingCodeResolution.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace zentrova::kit {

class PeltoDiagnostics;

class PairingCodeClient {
public:
    static constexpr std::string_view clientHeader = "ios/1.0.0";
    static constexpr std::chrono::seconds requestTimeout{20};
    static constexpr std::string_view resolvePath = "/v1/pairing/codes/resolve";

    /// Tells `diagnostics` the credentials' server URL; `diagnostics` must outlive the client.
    PairingCodeClient(Credentials credentials, std::shared_ptr<platform::HttpSession> session,
                      PeltoDiagnostics& diagnostics);

    /// Resolves the code as typed (white space and line breaks around it are dropped). Throws
    /// PairingCodeError, or CancellationError when the task is cancelled.
    platform::Async<PairingCodeResolution> resolve(std::string code) const;

    const Credentials credentials;
    const std::shared_ptr<platform::HttpSession> session;
    PeltoDiagnostics* const diagnostics;
};

} // namespace zentrova::kit
