#pragma once
// One send job as the send-files page draws it.

#include "app/UI/SendFiles/SendStatusLine.hpp"

#include <string>

namespace zentrova::app {

struct MenuBarSendRow {
    std::string id;
    std::string name;
    std::string sizeText;
    SendStatusLine status;
    bool isStaged = false;
    /// Uploading or queued.
    bool isActive = false;
    friend bool operator==(const MenuBarSendRow&, const MenuBarSendRow&) = default;
};

} // namespace zentrova::app
