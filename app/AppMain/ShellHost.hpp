#pragma once
// The desktop surfaces the application delegate drives, as small interfaces: the tray icon, the
// popup panel, windows, timers on the main queue and the process's end. The Qt host realises them
// (`QtShellHost`); tests use a recording host that clicks by accessibility identifier.

#include "platform/ui/Drawing.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/MenuItem.hpp"
#include "platform/ui/Node.hpp"
#include "platform/ui/RasterImage.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {
class FileSavePanel;
}

namespace zentrova::app {

using ViewBody = std::function<ui::Node(const ui::Environment&)>;

class ShellTray {
public:
    virtual ~ShellTray() = default;
    virtual void setImage(const ui::Drawing& drawing, ui::ColorScheme scheme) = 0;
    /// A finished picture with `scale` pixels per point (the robot with the usage reading).
    virtual void setPicture(const ui::RasterImage& image, double scale) { (void)image, (void)scale; }
    virtual void setToolTip(const std::string& toolTip) = 0;
    /// A left click.
    virtual void setOnActivate(std::function<void()> onActivate) = 0;
    /// The right-click menu, asked for anew at every opening.
    virtual void setMenuProvider(std::function<std::vector<ui::MenuItem>()> provider) = 0;
    virtual void show() = 0;
    /// A tray host answers and the icon is shown in it.
    virtual bool isReachable() const = 0;
    /// The icon's rectangle on screen, when the tray tells it.
    virtual std::optional<ui::Rect> geometry() const = 0;
};

enum class PanelBehavior { transient, applicationDefined };

class ShellPanel {
public:
    virtual ~ShellPanel() = default;
    virtual void setBehavior(PanelBehavior behavior) = 0;
    virtual PanelBehavior behavior() const = 0;
    virtual void setAnimates(bool animates) = 0;
    virtual void show(std::optional<ui::Rect> anchor) = 0;
    virtual void close() = 0;
    virtual bool isShown() const = 0;
    /// Called whenever the panel closes, by the user or by `close`.
    virtual void setOnClose(std::function<void()> onClose) = 0;
    /// Evaluates the content again on the next turn.
    virtual void setNeedsUpdate() = 0;
};

struct WindowSpec {
    std::string title;
    bool resizable = false;
    /// Without one, the window takes its content's ideal size.
    std::optional<ui::Size> contentSize;
    std::optional<ui::Size> minimumSize;
};

class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    /// Shows the window (placed the first time: centred, or beside the open ones), raises it and
    /// gives it the keyboard.
    virtual void front() = 0;
    virtual void close() = 0;
    /// Called when the window closes; the window may be destroyed from it.
    virtual void setOnClose(std::function<void()> onClose) = 0;
    /// Evaluates the content again now (a new root view).
    virtual void rebuild() = 0;
    virtual void setNeedsUpdate() = 0;
    virtual void setTitle(const std::string& title) { (void)title; }
};

class ShellHost {
public:
    virtual ~ShellHost() = default;
    virtual std::unique_ptr<ShellTray> makeTray() = 0;
    virtual std::unique_ptr<ShellPanel> makePanel(ViewBody body) = 0;
    virtual std::unique_ptr<ShellWindow> makeWindow(WindowSpec spec, ViewBody body) = 0;
    /// The desktop's save dialog; none where the host has none.
    virtual ui::FileSavePanel* fileSavePanel() { return nullptr; }
    /// The desktop's appearance.
    virtual ui::Environment environment() const = 0;
    /// The frames of the screens attached now.
    virtual std::vector<ui::Rect> screens() const = 0;
    /// Brings the application to the front.
    virtual void activate() = 0;
    /// Runs `work` on the main queue after `delay`.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    /// Ends the event loop and so the process, with `code`.
    virtual void terminate(int code) = 0;
};

} // namespace zentrova::app
