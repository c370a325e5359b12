/*
 * Renders a decision as four name=value strings in a fixed order; an absent mode or scope still
 * fills its place with "-".
 */
#include "store/Notify/NotifyDecision.hpp"

namespace zentrova::store {

std::vector<std::string> NotifyDecision::signature() const {
    return {std::string("allowed=") + (allowed ? "true" : "false"),
            "source=" + std::string(notifyDecisionSourceWire.name(source)),
            "mode=" + (mode ? std::string(db::rawValue(*mode)) : std::string("-")),
            "scope=" + (scope ? std::string(db::rawValue(*scope)) : std::string("-"))};
}

} // namespace zentrova::store
