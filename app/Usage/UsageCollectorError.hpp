#pragma once
// Why a collection run could not begin: the daemon is bound to no account, or has not registered this
// machine yet.

#include "platform/Error.hpp"

namespace zentrova::app {

class UsageCollectorError : public Error {
public:
    enum class Code { notPaired, machineNotRegistered };
    explicit UsageCollectorError(Code code)
        : Error(code == Code::notPaired ? "notPaired" : "machineNotRegistered")
        , code_(code) {}
    Code code() const { return code_; }
    friend bool operator==(const UsageCollectorError& a, const UsageCollectorError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

} // namespace zentrova::app
