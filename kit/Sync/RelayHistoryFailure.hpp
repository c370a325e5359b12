#pragma once
// Why a history page could not be had: the computer's own code and message, or "error" and
// "bad-response" for answers this side could not read. Permanent codes mean asking again will not help.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class RelayHistoryFailure : public Error {
public:
    RelayHistoryFailure(std::string code, std::string message);

    std::string code;
    std::string message;

    /// "no-history", "unknown-session" and "invalid-ref".
    bool isPermanent() const;

    friend bool operator==(const RelayHistoryFailure& a, const RelayHistoryFailure& b) {
        return a.code == b.code && a.message == b.message;
    }
};

} // namespace zentrova::kit
