/*
 * Posts desktop notifications and remembers the id returned for each identifier, so that a later
 * post can replace the earlier one.
 */
#include "platform/DesktopNotifier.hpp"

namespace zentrova::platform {

DesktopNotifier::DesktopNotifier(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

bool DesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body) {
    // Held across the post, so two calls with one identifier cannot both miss the other's id.
    std::lock_guard guard(mutex_);
    const auto found = shown_.find(identifier);
    DesktopNotification notification;
    notification.appName = applicationName_;
    notification.title = title;
    notification.body = body;
    notification.silent = false;
    notification.replaces = found == shown_.end() ? 0 : found->second;
    const auto id = server_.post(notification);
    if (!id)
        return false;
    shown_[identifier] = *id;
    return true;
}

} // namespace zentrova::platform
