#pragma once
// Announces a batch of phone files through the desktop's notification server, grouped under one
// thread and without sound. Posts only outside test processes (unless told otherwise) and while a
// notification server answers; a failure to post is dropped.

#include "app/Transfers/PhoneFileNotifying.hpp"
#include "platform/desktop/DesktopNotifications.hpp"

namespace zentrova::app {

class SystemPhoneFileNotifier final : public PhoneFileNotifying {
public:
    static constexpr std::string_view thread = "zentrova.phone-files";

    explicit SystemPhoneFileNotifier(platform::DesktopNotifications center = platform::DesktopNotifications(),
                                     bool postInTestProcess = false)
        : center_(std::move(center))
        , postInTestProcess_(postInTestProcess) {}

    platform::Async<void> notify(std::vector<PhoneInboxFile> files) const override;

private:
    platform::DesktopNotifications center_;
    bool postInTestProcess_;
};

} // namespace zentrova::app
