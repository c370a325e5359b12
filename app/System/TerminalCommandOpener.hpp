#pragma once
// The one terminal launcher: opens a window where the user can see it. That is a new window in the
// user's running tmux server when a client shows that server, else a session of our own on it shown
// by a terminal emulator (x-terminal-emulator) attached to it. With neither (no client and no desktop
// session, or an emulator that does not start) nothing stays open and the launch fails saying so: a
// session nobody sees would only look opened.
//
// It opens login and install commands (a POSIX sh script, 0700, in a private temporary folder) and,
// for the injector, reopens closed agent sessions (the resume line typed into the new window's shell,
// as a person would). Every call blocks while its tmux runs last (each bounded by the runner's
// time-out); no thread waits for the emulator, which belongs to nobody here once it started.

#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Inject/Hosts/TerminalLauncher.hpp"
#include "platform/Error.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class TmuxCommandRunning;

class TerminalOpenError : public Error {
public:
    enum class Code { failed, scriptNotWritten };
    TerminalOpenError(Code code, const std::string& detail);
    Code code;
};

class TerminalCommandOpener final : public TerminalCommandOpening, public TerminalLauncher {
public:
    /// Starts a program that outlives the call (the emulator) without waiting for it; true when it
    /// started.
    using Starter = std::function<bool(const std::vector<std::string>& argv)>;

    struct Options {
        /// Runs tmux; a SystemTmuxRunner when not given.
        std::shared_ptr<const TmuxCommandRunning> tmux;
        /// The server's socket; the user's default server when empty.
        std::string socket;
        /// The tmux program the emulator runs to show our session; the installed one when empty.
        std::string tmuxProgram;
        std::string terminalEmulator = "x-terminal-emulator";
        /// Whether a desktop session can show a new window; DISPLAY or WAYLAND_DISPLAY is set, when
        /// not given.
        std::function<bool()> hasDisplay;
        /// Starts the emulator; when not given it is found on PATH and started detached (reaped on the
        /// runtime's reactor).
        Starter start;
        /// Folder for the private script folders; the temporary folder when empty.
        std::filesystem::path temporaryRoot;
    };

    /// A window opened: its terminal's device path ("/dev/pts/4") and its tmux pane ("%7").
    struct Window {
        std::string tty;
        std::string pane;
    };

    /// Sessions of our own are named this followed by eight hexadecimal digits.
    static constexpr const char* sessionPrefix = "zentrova-";

    TerminalCommandOpener();
    explicit TerminalCommandOpener(Options options);

    /// Runs `command` in a new window, focused. Throws TerminalOpenError: `scriptNotWritten`, or
    /// `failed` when no window the user can see opened (the script's folder is removed then).
    void open(const std::string& command) override;
    /// The script text for `command`.
    static std::string script(const std::string& command);
    /// The path of the last script written.
    const std::filesystem::path& lastScript() const { return lastScript_; }

    /// Whether a window can be shown: a client shows the server, or a desktop session can show an
    /// emulator (which is not looked for until a window opens).
    bool isRunning() const override;
    /// Nothing to start: tmux starts its server with the first session.
    void launch() override {}
    /// A window in `directory`, not focused, whose shell is given `commandLine` and Return; answers its
    /// device path. Throws TerminalScriptError, with "no visible terminal" when nothing can show one.
    std::string open(const std::string& commandLine, const std::string& directory) override;

    /// A new window running `program` (its shell when absent) in `directory` (tmux's choice when
    /// empty). Throws TerminalScriptError as `open` does.
    Window openWindow(const std::string& directory, const std::optional<std::string>& program,
                      bool focus) const;

private:
    /// The session a client shows, when one does.
    std::optional<std::string> viewedSession() const;
    bool hasDisplay() const;

    Options options_;
    std::filesystem::path lastScript_;
};

} // namespace zentrova::app
