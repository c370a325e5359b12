#pragma once
// A private session bus (dbus-daemon of its own) with a fake desktop on it: a notification server
// (org.freedesktop.Notifications) and a file manager (org.freedesktop.FileManager1) that record
// every call. The bus and its server thread stop when the value goes.

#include <map>
#include <memory>
#include <mutex>
#include <string>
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
    explicit FakeDesktopBus(bool serve = true);
    FakeDesktopBus(const FakeDesktopBus&) = delete;
    FakeDesktopBus& operator=(const FakeDesktopBus&) = delete;
    ~FakeDesktopBus();

    /// "unix:path=…".
    const std::string& address() const;
    std::vector<Notification> notifications() const;
    /// The URI lists of every ShowItems call.
    std::vector<std::vector<std::string>> shownItems() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::testing
