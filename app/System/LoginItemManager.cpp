#include "app/System/LoginItemManager.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"

#include <memory>
#include <sstream>

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;

LoginItemManager::LoginItemManager()
    : LoginItemManager(domain::FileLocationGuard::autostartDirectory(),
                       platform::ProcessTable::ownExecutable()) {}

LoginItemManager::LoginItemManager(fs::path autostartFolder, std::optional<std::string> executable)
    : folder_(std::move(autostartFolder))
    , executable_(std::move(executable)) {}

std::string LoginItemManager::execValue(const std::string& path) {
    // First the argument's quoting, then the field codes' "%", then the string value's escapes.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        switch (c) {
        case '%':
            out += "%%";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string LoginItemManager::desktopEntry(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zentrova\n"
           "Exec=" +
           execValue(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Async<LoginItemStatus> LoginItemManager::setEnabled(bool enabled) {
    auto answer = std::make_shared<LoginItemStatus>();
    const LoginItemManager self = *this;
    std::function<void()> work = [self, enabled, answer] { *answer = self.apply(enabled); };
    auto applying = platform::Runtime::runBlocking(std::move(work));
    co_await std::move(applying);
    co_return *answer;
}

Async<LoginItemStatus> LoginItemManager::status() {
    auto answer = std::make_shared<LoginItemStatus>();
    const LoginItemManager self = *this;
    std::function<void()> work = [self, answer] { *answer = self.read(); };
    auto reading = platform::Runtime::runBlocking(std::move(work));
    co_await std::move(reading);
    co_return *answer;
}

LoginItemStatus LoginItemManager::apply(bool enabled) const {
    try {
        // A test process never touches the user's desktop session, whatever folder it was given.
        domain::FileLocationGuard::require(entryPath().string(), "login item");
        if (enabled) {
            if (!executable_ || executable_->empty())
                return LoginItemStatus::unavailable("cannot tell where this program's executable is");
            platform::Files::writeAtomically(entryPath(), desktopEntry(*executable_));
        } else {
            std::error_code error;
            fs::remove(entryPath(), error);
            if (error)
                return LoginItemStatus::unavailable(error.message());
        }
    } catch (const std::exception& error) {
        return LoginItemStatus::unavailable(error.what());
    }
    return read();
}

LoginItemStatus LoginItemManager::read() const {
    std::optional<std::string> text;
    try {
        text = platform::Files::read(entryPath());
    } catch (const std::exception& error) {
        return LoginItemStatus::unavailable(error.what());
    }
    if (!text)
        return LoginItemStatus::disabled();
    // An entry the user switched off in the desktop's settings stays, marked hidden or not enabled.
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return LoginItemStatus::disabled();
    return LoginItemStatus::enabled();
}

} // namespace zentrova::app
