#pragma once
// The values the send-files page draws, derived from the two phone-file controllers each time the
// page is built, and the page's actions bound to them.

#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/Transfers/PhoneInboxController.hpp"
#include "app/UI/Dashboard/MenuBarInboxProblem.hpp"
#include "app/UI/Dashboard/MenuBarInboxRow.hpp"
#include "app/UI/SendFiles/MenuBarSendActions.hpp"
#include "app/UI/SendFiles/MenuBarSendRow.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "platform/ui/Clipboard.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::app {

struct MenuBarSendData {
    std::vector<MenuBarSendRow> rows;
    std::vector<std::string> rejections;
    std::size_t stagedCount = 0;
    bool hasFinished = false;
    std::vector<MenuBarInboxRow> inbox;
    std::vector<MenuBarInboxProblem> inboxProblems;
    bool inboxScanning = false;
    bool inboxNotifications = true;
    std::string limitText = limits();

    /// "每个最大 25 MB，一次最多 10 个".
    static std::string limits();
    static std::string limits(domain::ZVLanguage language);

    /// `phoneSignedIn` as the status lines take it.
    static MenuBarSendData live(const std::shared_ptr<PhoneFileSendController>& sender,
                                const std::shared_ptr<PhoneInboxController>& inbox,
                                std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                bool phoneSignedIn = true);
    static MenuBarSendData live(domain::ZVLanguage language,
                                const std::shared_ptr<PhoneFileSendController>& sender,
                                const std::shared_ptr<PhoneInboxController>& inbox,
                                std::chrono::system_clock::time_point now, bool phoneSignedIn = true);
    /// `main` runs the refresh tasks; `clipboard` takes copied paths.
    static MenuBarSendActions actions(const std::shared_ptr<PhoneFileSendController>& sender,
                                      const std::shared_ptr<PhoneInboxController>& inbox,
                                      std::function<void()> authorizeFiles, platform::Executor main,
                                      std::shared_ptr<ui::Clipboard> clipboard);

    friend bool operator==(const MenuBarSendData&, const MenuBarSendData&) = default;
};

} // namespace zentrova::app
