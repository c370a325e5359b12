#pragma once
// The answer of one QR login poll: the phone has not answered yet, or it approved and the computer
// holds its access token and the 32-byte account secret. Printed forms never show either.

#include "kit/Crypto/SecureSecret.hpp"

#include <iosfwd>
#include <optional>
#include <string>

namespace zentrova::kit {

class ScanLoginPoll {
public:
    enum class State { requested, authorized };

    static ScanLoginPoll requested() { return ScanLoginPoll(State::requested, {}, std::nullopt); }
    static ScanLoginPoll authorized(std::string token, SecureSecret secret) {
        return ScanLoginPoll(State::authorized, std::move(token), std::move(secret));
    }

    State state() const { return state_; }
    bool isAuthorized() const { return state_ == State::authorized; }
    /// The computer's access token; empty while requested.
    const std::string& token() const { return token_; }
    /// The account secret; absent while requested.
    const std::optional<SecureSecret>& secret() const { return secret_; }

    /// Both requested, or both authorized with equal tokens and equal secrets.
    friend bool operator==(const ScanLoginPoll& a, const ScanLoginPoll& b);

    /// "requested" or "authorized(token: <redacted>, secret: <redacted>)".
    std::string description() const;
    std::string debugDescription() const { return description(); }

private:
    ScanLoginPoll(State state, std::string token, std::optional<SecureSecret> secret)
        : state_(state)
        , token_(std::move(token))
        , secret_(std::move(secret)) {}
    State state_;
    std::string token_;
    std::optional<SecureSecret> secret_;
};

std::ostream& operator<<(std::ostream& out, const ScanLoginPoll& poll);

} // namespace zentrova::kit
