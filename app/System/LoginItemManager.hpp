#pragma once
// Starting the application at login: an XDG autostart entry for this executable in the desktop's
// autostart folder. Registered means the entry is there and not hidden; nothing asks for approval on
// Linux, so `requiresApproval` is never the answer.

#include "platform/runtime/Async.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::app {

struct LoginItemStatus {
    enum class Kind { unavailable, enabled, requiresApproval, disabled };
    Kind kind = Kind::disabled;
    /// For `unavailable`: a text for the user.
    std::string message;

    static LoginItemStatus unavailable(std::string message) {
        return {Kind::unavailable, std::move(message)};
    }
    static LoginItemStatus enabled() { return {Kind::enabled, {}}; }
    static LoginItemStatus requiresApproval() { return {Kind::requiresApproval, {}}; }
    static LoginItemStatus disabled() { return {Kind::disabled, {}}; }
    friend bool operator==(const LoginItemStatus& a, const LoginItemStatus& b) {
        return a.kind == b.kind && (a.kind != Kind::unavailable || a.message == b.message);
    }
};

class LoginItemManaging {
public:
    virtual ~LoginItemManaging() = default;
    /// Registers (true) or unregisters (false), then answers the status read again; never throws.
    virtual platform::Async<LoginItemStatus> setEnabled(bool enabled) = 0;
    virtual platform::Async<LoginItemStatus> status() = 0;
};

class LoginItemManager final : public LoginItemManaging {
public:
    static constexpr const char* entryName = "zentrova.desktop";
    /// The state of an entry this version cannot read.
    static constexpr const char* unknownStatusText = "未知的登录项状态";

    /// The entry goes into `autostartFolder` and starts `executable`; by default the guard's autostart
    /// folder (the sandbox in a test process) and this process's own executable.
    LoginItemManager();
    LoginItemManager(std::filesystem::path autostartFolder, std::optional<std::string> executable);

    /// Writes the entry atomically and owner-only; a missing executable answers `unavailable`.
    platform::Async<LoginItemStatus> setEnabled(bool enabled) override;
    platform::Async<LoginItemStatus> status() override;

    std::filesystem::path entryPath() const { return folder_ / entryName; }

    /// The entry's text for `executable`.
    static std::string desktopEntry(const std::string& executable);
    /// `path` as one argument of an Exec key: quoted, with the quoting's and the string value's
    /// escapes and "%" doubled.
    static std::string execValue(const std::string& path);

private:
    LoginItemStatus apply(bool enabled) const;
    LoginItemStatus read() const;

    std::filesystem::path folder_;
    std::optional<std::string> executable_;
};

} // namespace zentrova::app
