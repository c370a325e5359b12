#pragma once
// Whether the keyboard is what moves the focus in a window. A window is in keyboard mode once the
// user moved its focus with Tab or Shift+Tab (or a shortcut gave it), until the next mouse press in
// it. The host's focus ring shows only in keyboard mode, and Space and Return act only on a box whose
// ring shows: focus a window gave by itself (when it was activated, or when the focused box went)
// is no choice of the user's. A window mirrors its mode in Qt::WA_KeyboardFocusChange, so that the
// desktop style's own focus frames agree.

class QWidget;

namespace zentrova::ui::qt {

struct KeyboardFocus {
    /// Starts following the application's input, once; the desktop application must exist.
    static void watch();
    /// Whether `widget`'s window is in keyboard mode.
    static bool shown(const QWidget* widget);
    /// Whether the focus `widget` holds now came by the keyboard (a Tab, a shortcut, a Tab-like
    /// focus given while the box that held it was still on screen), not by itself.
    static bool chosen(const QWidget* widget);
};

} // namespace zentrova::ui::qt
