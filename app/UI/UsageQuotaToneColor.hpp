#pragma once
// The colour of a quota tone on the menu-bar surfaces: normal is the palette's positive role, warning
// its caution role, unknown its neutral role, critical the desktop's red in both appearances.

#include "app/UI/MenuBarPalette.hpp"
#include "kit/Usage/UsageQuotaTone.hpp"
#include "platform/ui/Color.hpp"

namespace zentrova::app {

ui::Color usageQuotaToneColor(kit::UsageQuotaTone tone, const MenuBarPalette& palette);

} // namespace zentrova::app
