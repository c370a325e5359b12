#include "app/Transfers/SystemPhoneFileNotifier.hpp"

#include "app/Transfers/PhoneFileNotificationText.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <memory>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

platform::Async<void> SystemPhoneFileNotifier::notify(std::vector<PhoneInboxFile> files) const {
    if (domain::TestNetworkIsolation::isTestProcess() && !postInTestProcess_)
        co_return;
    const auto texts = PhoneFileNotificationText::make(files);
    if (!texts)
        co_return;
    platform::DesktopNotification notification;
    notification.appName = "Zentrova";
    notification.title = texts->first;
    notification.body = texts->second;
    notification.thread = std::string(thread);
    notification.silent = true;
    const auto center = center_;
    // The bus calls block; they run on the blocking pool.
    auto posting = platform::Runtime::runBlocking([center, notification] {
        if (center.isAvailable())
            (void)center.post(notification);
    });
    try {
        co_await std::move(posting);
    } catch (...) {
        // Never fails: a notification that cannot be posted is dropped.
    }
}

} // namespace zentrova::app
