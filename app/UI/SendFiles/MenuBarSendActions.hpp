#pragma once
// What the send-files page can do, each bound to its controller; main thread.

#include <functional>
#include <string>

namespace zentrova::app {

struct MenuBarSendActions {
    std::function<void()> choose;
    std::function<void()> sendStaged;
    std::function<void(const std::string&)> retry;
    std::function<void(const std::string&)> remove;
    std::function<void()> clearFinished;
    std::function<void()> dismissRejections;
    std::function<void(const std::string&)> openInbox;
    std::function<void(const std::string&)> revealInbox;
    std::function<void(const std::string&)> copyInboxPath;
    std::function<void()> refreshInbox;
    std::function<void()> authorizeFiles;
    std::function<void()> retryProtected;
    std::function<void(bool)> setInboxNotifications;
};

} // namespace zentrova::app
