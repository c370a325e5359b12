#pragma once
// The top-level windows of an X display in the server's stacking order, as a test sees them from
// outside: the root's children bottom to top (a window manager's frames, or the clients themselves
// without one), each with the client window it holds, whether it is viewable, the window it is
// transient for, the process that owns it (_NET_WM_PID), its title and its place on the screen.

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::testing {

struct StackedWindow {
    /// The client's own window (the one with WM_CLASS), or the root's child when none holds one.
    std::uint32_t window = 0;
    /// The root's child the window is stacked by: a window manager's frame, or the window itself.
    std::uint32_t frame = 0;
    /// Mapped and every ancestor mapped.
    bool viewable = false;
    /// Placed by the client itself (menus, popups, tooltips), outside a window manager's frames.
    bool overrideRedirect = false;
    /// WM_TRANSIENT_FOR, 0 when none.
    std::uint32_t transientFor = 0;
    /// _NET_WM_PID, 0 when none.
    std::uint32_t pid = 0;
    /// _NET_WM_NAME, else WM_NAME.
    std::string title;
    /// On the root window.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// The top-level windows of the X display `display` (":N"), bottom to top. A window that goes away
/// while it is read is left out. Throws std::runtime_error when the display cannot be opened.
std::vector<StackedWindow> stackedWindows(const std::string& display);

} // namespace zentrova::testing
