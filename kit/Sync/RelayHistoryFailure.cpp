#include "kit/Sync/RelayHistoryFailure.hpp"

namespace zentrova::kit {

RelayHistoryFailure::RelayHistoryFailure(std::string failureCode, std::string failureMessage)
    : Error(failureCode + ": " + failureMessage)
    , code(std::move(failureCode))
    , message(std::move(failureMessage)) {}

bool RelayHistoryFailure::isPermanent() const {
    return code == "no-history" || code == "unknown-session" || code == "invalid-ref";
}

} // namespace zentrova::kit
