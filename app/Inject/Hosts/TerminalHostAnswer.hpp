#pragma once
// What a terminal host answered to one request: the screen text (or, for "bounds", the window's
// bounds), or one of the outcomes every host shares. Failing to reach the host at all is thrown, never
// answered.

#include <iosfwd>
#include <string>
#include <string_view>

namespace zentrova::app {

/// The reply words of the desktop scripts, which the tmux adapter's outcomes share.
namespace TerminalHostReply {
inline constexpr const char* sent = "SENT";
inline constexpr const char* tabNotFound = "TAB NOT FOUND";
inline constexpr const char* terminalNotRunning = "TERMINAL NOT RUNNING";
inline constexpr const char* noRawKeys = "NO RAW KEYS";
inline constexpr const char* badMode = "BAD MODE";
inline constexpr const char* badKeys = "BAD KEYS";
} // namespace TerminalHostReply

struct TerminalHostAnswer {
    enum class Kind {
        /// `text` is what the host answered: the screen for "contents", the bounds for "bounds", or
        /// any other text a script returned.
        text,
        /// The text or keys were delivered.
        sent,
        /// The host runs, but no tab, session or pane has that device.
        tabNotFound,
        /// The host application does not run (desktop hosts only).
        terminalNotRunning,
        /// The host cannot type raw keys (the first desktop terminal).
        noRawKeys,
        /// The host does not know the mode.
        badMode,
        /// The text cannot be turned into tmux keystrokes.
        badKeys,
    };

    Kind kind = Kind::text;
    std::string text;

    static TerminalHostAnswer screen(std::string text) { return {Kind::text, std::move(text)}; }
    static TerminalHostAnswer sent() { return {Kind::sent, {}}; }
    static TerminalHostAnswer tabNotFound() { return {Kind::tabNotFound, {}}; }
    static TerminalHostAnswer terminalNotRunning() { return {Kind::terminalNotRunning, {}}; }
    static TerminalHostAnswer noRawKeys() { return {Kind::noRawKeys, {}}; }
    static TerminalHostAnswer badMode() { return {Kind::badMode, {}}; }
    static TerminalHostAnswer badKeys() { return {Kind::badKeys, {}}; }

    /// A desktop script's output: one of the reply words, else the text itself.
    static TerminalHostAnswer fromScript(std::string output);

    bool is(Kind k) const { return kind == k; }
    /// The reply word of an outcome, or the text; what logs and reasons ("send:TAB NOT FOUND") show.
    std::string word() const;

    friend bool operator==(const TerminalHostAnswer&, const TerminalHostAnswer&) = default;
};

std::ostream& operator<<(std::ostream& out, const TerminalHostAnswer& answer);

} // namespace zentrova::app
