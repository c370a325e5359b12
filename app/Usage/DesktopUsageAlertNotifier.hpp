#pragma once
// Budget alerts as desktop notifications. The desktop asks for no permission, so authorization is
// granted already.

#include "app/Usage/UsageAlertNotifying.hpp"
#include "platform/DesktopNotifier.hpp"

namespace zentrova::app {

class DesktopUsageAlertNotifier final : public UsageAlertNotifying {
public:
    DesktopUsageAlertNotifier()
        : notifier_("Zentrova") {}
    void requestAuthorization() override {}
    void post(const std::string& identifier, const std::string& title, const std::string& body) override {
        notifier_.post(identifier, title, body);
    }

private:
    platform::DesktopNotifier notifier_;
};

} // namespace zentrova::app
