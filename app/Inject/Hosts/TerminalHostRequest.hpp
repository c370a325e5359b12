#pragma once
// One command to a terminal host: which terminal (its device path, "/dev/pts/3"), what to do with it
// and, for typing, the text. Every host adapter takes it as it is; only the desktop scripts of the
// other platform turn it into their argument list.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

enum class TerminalHostMode {
    /// Read the visible text.
    contents,
    /// Type the text, then Return.
    send,
    /// Type the text as raw keys, without Return.
    keys,
    /// The window's bounds (the first desktop terminal only).
    bounds,
};

/// "contents", "send", "keys" or "bounds": the mode as the desktop scripts name it.
std::string_view wireName(TerminalHostMode mode);

struct TerminalHostRequest {
    /// The terminal's device path, as the hosts report a tab's or pane's tty.
    std::string device;
    TerminalHostMode mode = TerminalHostMode::contents;
    /// What `send` and `keys` type; empty for the other modes.
    std::string text;

    static TerminalHostRequest contents(std::string device) {
        return {std::move(device), TerminalHostMode::contents, {}};
    }
    static TerminalHostRequest send(std::string device, std::string text) {
        return {std::move(device), TerminalHostMode::send, std::move(text)};
    }
    static TerminalHostRequest keys(std::string device, std::string text) {
        return {std::move(device), TerminalHostMode::keys, std::move(text)};
    }
    static TerminalHostRequest bounds(std::string device) {
        return {std::move(device), TerminalHostMode::bounds, {}};
    }
    /// The device path of a short terminal name ("pts/3" gives "/dev/pts/3").
    static std::string devicePath(std::string_view tty);

    /// The short terminal name the injector keys its memory by: the device path without "/dev/".
    std::string tty() const;
    /// The desktop scripts' arguments: the device, the mode's name and, for typing, the text.
    std::vector<std::string> scriptArguments() const;

    friend bool operator==(const TerminalHostRequest&, const TerminalHostRequest&) = default;
};

} // namespace zentrova::app
