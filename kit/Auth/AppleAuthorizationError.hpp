#pragma once
// Why the platform's Sign in with Apple gave no authorization: not offered here, attempted and
// failed, or dismissed by the user.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class AppleAuthorizationError : public Error {
public:
    enum class Code { unavailable, failed, cancelled };

    static AppleAuthorizationError unavailable(std::string reason) {
        return AppleAuthorizationError(Code::unavailable, std::move(reason));
    }
    static AppleAuthorizationError failed(std::string reason) {
        return AppleAuthorizationError(Code::failed, std::move(reason));
    }
    static AppleAuthorizationError cancelled() { return AppleAuthorizationError(Code::cancelled, {}); }

    Code code;
    /// The reason of `unavailable` and `failed`.
    std::string reason;

    friend bool operator==(const AppleAuthorizationError& a, const AppleAuthorizationError& b) {
        return a.code == b.code && a.reason == b.reason;
    }

private:
    AppleAuthorizationError(Code c, std::string r)
        : Error(r.empty() ? "cancelled" : r)
        , code(c)
        , reason(std::move(r)) {}
};

} // namespace zentrova::kit
