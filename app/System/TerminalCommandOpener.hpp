#pragma once
// Opens a command line where the user can see it: a login script in POSIX sh (0700, in a private
// temporary folder) run in a new window of the user's running tmux server, or else in a terminal
// emulator (x-terminal-emulator). The system-services work takes this over and completes it.

#include "app/Agents/TerminalCommandOpening.hpp"
#include "platform/Error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class TerminalOpenError : public Error {
public:
    enum class Code { failed, scriptNotWritten };
    TerminalOpenError(Code code, const std::string& detail);
    Code code;
};

class TerminalCommandOpener final : public TerminalCommandOpening {
public:
    /// Runs a program (through PATH); with `wait` true tells whether it exited 0, else whether it
    /// started. Tests pass a fake.
    using Launcher = std::function<bool(const std::vector<std::string>& argv, bool wait)>;

    struct Options {
        /// The tmux program; a window opens in the user's running server (or the one at `tmuxSocket`).
        std::string tmux = "tmux";
        std::optional<std::string> tmuxSocket;
        std::string terminalEmulator = "x-terminal-emulator";
        /// Folder for the private script folders; the temporary folder when empty.
        std::filesystem::path temporaryRoot;
        Launcher launcher;
    };

    TerminalCommandOpener();
    explicit TerminalCommandOpener(Options options);

    /// Throws TerminalOpenError.
    void open(const std::string& command) override;
    /// The script text for `command`.
    static std::string script(const std::string& command);
    /// The path of the last script written.
    const std::filesystem::path& lastScript() const { return lastScript_; }

private:
    Options options_;
    std::filesystem::path lastScript_;
};

} // namespace zentrova::app
