#pragma once
// A private session bus (dbus-daemon of its own) with a fake desktop on it: a notification server
// (org.freedesktop.Notifications) and a file manager (org.freedesktop.FileManager1) that record
// every call, and, when asked for, a tray (org.kde.StatusNotifierWatcher) that reports a host
// registered, records every item registered with it, and reads and activates those items the way a
// tray does, and, when asked for, the desktop's accessibility services as they stand while an
// assistive technology runs (the bus's own address handed out as the accessibility bus, the
// registry recording each application that embeds itself and the objects announced as shown). The
// bus and its server thread stop when the value goes.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentrova::testing {

class FakeDesktopBus {
public:
    struct Notification {
        std::string appName;
        std::string title;
        std::string body;
        /// String and boolean hints, booleans as "true"/"false".
        std::map<std::string, std::string> hints;
    };

    /// Starts the bus and, with `serve`, the fake desktop's names on it; throws std::runtime_error
    /// with the reason when dbus-daemon is missing or does not start.
    enum class Tray { none, watcher };

    /// A tray item as the tray reads it.
    struct TrayItem {
        std::string service;
        std::string path;
        std::string title;
        std::string iconName;
        /// The tooltip's title and text.
        std::string toolTipTitle;
        std::string toolTipText;
        /// The sizes (width × height) of the icon's pixmaps; each has width × height × 4 bytes.
        std::vector<std::pair<int, int>> iconPixmaps;
        /// Each pixmap's pixels as sent: alpha, red, green, blue bytes, rows from the top.
        std::vector<std::vector<unsigned char>> iconPixmapBytes;
        bool pixmapBytesMatchSizes = true;
    };

    /// With `on`, org.a11y.Bus hands out this bus as the accessibility bus, org.a11y.Status reads
    /// enabled, and org.a11y.atspi.Registry reports a listener for every object and window event.
    enum class Accessibility { off, on };

    /// An object on the accessibility bus: the name of the connection that serves it and its path.
    struct AccessibleObject {
        std::string service;
        std::string path;
        bool operator==(const AccessibleObject&) const = default;
    };

    /// With `admitted`, the bus also lets that uid connect, as a host's bus lets a container's
    /// process whose uid the container's password database has no line for (dbus-daemon admits
    /// only a uid its own database knows, and by default only its own): the daemon runs as root in a
    /// mount namespace of its own whose password and group files name the uid, while the uid's
    /// processes still see the machine's. Needs root.
    explicit FakeDesktopBus(bool serve = true, Tray tray = Tray::none,
                            Accessibility accessibility = Accessibility::off,
                            std::optional<uid_t> admitted = std::nullopt);
    FakeDesktopBus(const FakeDesktopBus&) = delete;
    FakeDesktopBus& operator=(const FakeDesktopBus&) = delete;
    ~FakeDesktopBus();

    /// "unix:path=…".
    const std::string& address() const;
    std::vector<Notification> notifications() const;
    /// The URI lists of every ShowItems call.
    std::vector<std::vector<std::string>> shownItems() const;
    /// The tray items registered so far (the watcher's record), in order.
    std::vector<std::string> registeredItems() const;
    /// Reads the item's properties; throws std::runtime_error when it does not answer.
    TrayItem readItem(const std::string& registered) const;
    /// Calls the item's Activate, as a left click on it does.
    void activateItem(const std::string& registered) const;
    /// The labels of the item's menu (its "Menu" object, com.canonical.dbusmenu), opened as a tray
    /// opens it on a right click, in layout order, without mnemonic marks; throws
    /// std::runtime_error when the item has no menu that answers.
    std::vector<std::string> menuLabels(const std::string& registered) const;
    /// Opens the item's menu and clicks the entry labelled `label`, as a tray does; false when no
    /// entry carries that label.
    bool clickMenuItem(const std::string& registered, const std::string& label) const;
    /// The applications' roots that embedded themselves in the registry, in order.
    std::vector<AccessibleObject> accessibleApplications() const;
    /// Every object announced as shown (a window activated or created, an object's showing state
    /// set), each once, in the order of its first announcement.
    std::vector<AccessibleObject> shownAccessibles() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::testing
