#pragma once
// Test support: the desktop application on Qt's offscreen platform, which needs no display.

#include "platform/ui/qt/DesktopApplication.hpp"

#include <cstdlib>

namespace zentrova::ui::qt {

struct OffscreenDesktop {
    /// Creates the process's desktop application on the offscreen platform, once.
    static void use() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        DesktopApplication::ensure();
    }
};

} // namespace zentrova::ui::qt
