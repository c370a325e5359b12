/*
 * Gives each notification mode its translated title, its translated detail and its symbol name
 * through three parallel switches.
 */
#include "kit/Notify/NotifyMode.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::string notifyModeTitle(NotifyMode mode) {
    // There is no default case, so a compiler that checks enum switches can point out a mode added
    // later. `off` leaves the switch and shares the final return, which also covers any value
    // outside the enum.
    switch (mode) {
    case NotifyMode::all:
        return KitResources::tr("全部通知");
    case NotifyMode::approvalOnly:
        return KitResources::tr("只在需要我时");
    case NotifyMode::off:
        break;
    }
    return KitResources::tr("不通知");
}

std::string notifyModeDetail(NotifyMode mode) {
    switch (mode) {
    case NotifyMode::all:
        return KitResources::tr("做完、出错、需要确认都通知");
    case NotifyMode::approvalOnly:
        return KitResources::tr("只有需要你确认或回答时才通知");
    case NotifyMode::off:
        break;
    }
    return KitResources::tr("不发任何通知");
}

std::string_view notifyModeSymbol(NotifyMode mode) {
    switch (mode) {
    case NotifyMode::all:
        return "bell";
    case NotifyMode::approvalOnly:
        return "hand.raised";
    case NotifyMode::off:
        break;
    }
    return "bell.slash";
}

} // namespace zentrova::kit
