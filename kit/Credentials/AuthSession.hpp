#pragma once
// One login shared by every relay client made from it. Once the relay says the device or the account
// is gone the session is invalidated, for good, and every later request through it is refused.

#include "kit/Credentials/Credentials.hpp"

#include <mutex>

namespace zentrova::kit {

class AuthSession final {
public:
    explicit AuthSession(Credentials credentials)
        : credentials_(std::move(credentials)) {}
    AuthSession(const AuthSession&) = delete;
    AuthSession& operator=(const AuthSession&) = delete;

    const Credentials& credentials() const { return credentials_; }
    const std::string& token() const { return credentials_.token; }
    bool isInvalidated() const {
        std::lock_guard lock(mutex_);
        return invalidated_;
    }
    void invalidate() {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }

private:
    mutable std::mutex mutex_;
    const Credentials credentials_;
    bool invalidated_ = false;
};

} // namespace zentrova::kit
