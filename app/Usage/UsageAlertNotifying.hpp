#pragma once
// Where budget alerts go: the desktop's notification service. A later notification with the same
// identifier replaces the earlier one. Failures are the implementation's to absorb.

#include <string>

namespace zentrova::app {

class UsageAlertNotifying {
public:
    virtual ~UsageAlertNotifying() = default;
    /// Asks to be allowed to notify; the answer is not awaited.
    virtual void requestAuthorization() = 0;
    virtual void post(const std::string& identifier, const std::string& title, const std::string& body) = 0;
};

} // namespace zentrova::app
