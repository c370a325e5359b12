/*
 * Names each text mode in the calling thread's current language.
 */
#include "kit/Usage/UsageMenuBarTextMode.hpp"

#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

std::string title(UsageMenuBarTextMode mode) {
    switch (mode) {
    case UsageMenuBarTextMode::iconOnly:
        return UsageLanguage::text("仅图标");
    case UsageMenuBarTextMode::tightest:
        return UsageLanguage::text("图标 + 最紧%");
    // Leaves the switch so that the function ends in a return whatever the value.
    case UsageMenuBarTextMode::perAgent:
        break;
    }
    return UsageLanguage::text("图标 + 每 agent%");
}

} // namespace zentrova::kit
