#pragma once
// An ordinary desktop window showing a view: title bar with close and minimise buttons, resizable
// or not, at a given content size or at the view's own size (which it then follows), no larger than
// the screen's available area (the view scrolls inside for the rest). When first shown it is centred
// on the screen, or beside the host's other open windows when the centre would cover one (see
// WindowPlacement). Closing only hides it; its owner decides when it goes. A closable window also
// closes on Ctrl+W.

#include "platform/ui/qt/HostedView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::ui::qt {

class DesktopWindow {
public:
    struct Style {
        bool closable = true;
        bool minimizable = true;
        bool resizable = false;
    };

    /// A window of `contentSize`, or, without one, of the view's ideal size.
    DesktopWindow(std::string title, HostedView::Body body, Style style,
                  std::optional<Size> contentSize = std::nullopt,
                  std::optional<Size> minimumSize = std::nullopt);
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;
    ~DesktopWindow();

    HostedView& view();
    void setTitle(const std::string& title);
    /// Shows the window; the first time, where WindowPlacement puts it.
    void show();
    /// Shows it (no longer minimised), raises it above the other windows and gives it the keyboard;
    /// the sheets and alerts it holds stand above it, the top one with the keyboard.
    void front();
    void close();
    bool isVisible() const;
    /// Called when the window closes (by the user or by `close`). The window may be destroyed from it.
    void setOnClose(std::function<void()> onClose);

    void* nativeWidget() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zentrova::ui::qt
