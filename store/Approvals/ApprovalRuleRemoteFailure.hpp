#pragma once
// A failure of an always-allow rule operation: a message shown to the user unchanged, and whether the
// same call may succeed later without any change.

#include <stdexcept>
#include <string>

namespace zentrova::store {

class ApprovalRuleRemoteFailure : public std::runtime_error {
public:
    ApprovalRuleRemoteFailure(std::string message, bool retryable)
        : std::runtime_error(message)
        , message_(std::move(message))
        , retryable_(retryable) {}

    const std::string& message() const { return message_; }
    bool retryable() const { return retryable_; }

    friend bool operator==(const ApprovalRuleRemoteFailure& a, const ApprovalRuleRemoteFailure& b) {
        return a.message_ == b.message_ && a.retryable_ == b.retryable_;
    }

private:
    std::string message_;
    bool retryable_;
};

} // namespace zentrova::store
