#pragma once
// One inbox scan problem as the send-files page draws it.

#include <string>

namespace zentrova::app {

struct MenuBarInboxProblem {
    std::string id;
    std::string message;
    /// The problem is a skip of protected folders, which a rescan with access may lift.
    bool offersProtectedRetry = false;
    friend bool operator==(const MenuBarInboxProblem&, const MenuBarInboxProblem&) = default;
};

} // namespace zentrova::app
