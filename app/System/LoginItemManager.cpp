#include "app/System/LoginItemManager.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Text.hpp"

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
    // Only a desktop entry tells anything: text that is not one is a state this version cannot read.
    const auto unknown = [] { return LoginItemStatus::unavailable(AppResources::tr(unknownStatusText)); };
    if (!platform::text::isValidUTF8(*text))
        return unknown();
    auto trimmed = [](std::string value) {
        const auto first = value.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            return std::string();
        return value.substr(first, value.find_last_not_of(" \t\r") - first + 1);
    };
    // An entry the user switched off in the desktop's settings stays, marked hidden or not enabled.
    std::istringstream lines(*text);
    bool inEntry = false;
    bool sawEntry = false;
    bool off = false;
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return unknown();
        if (!inEntry)
            continue;
        const auto key = trimmed(line.substr(0, equals));
        const auto value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            off = true;
    }
    if (!sawEntry)
        return unknown();
    return off ? LoginItemStatus::disabled() : LoginItemStatus::enabled();
}

} // namespace zentrova::app
