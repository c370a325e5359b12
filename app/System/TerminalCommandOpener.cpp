#include "app/System/TerminalCommandOpener.hpp"

#include "app/Agents/AgentText.hpp"
#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/process/StreamingChild.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

/// Starts `argv[0]`, found on PATH, with its output discarded and in a process group of its own; it
/// runs on its own and is reaped on the runtime's reactor when it ends, so no thread waits for it.
bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    const char* path = std::getenv("PATH");
    const auto program = platform::findExecutable(argv.front(), path ? path : "/usr/bin:/bin");
    if (!program)
        return false;
    platform::ChildCommand command;
    command.executablePath = *program;
    command.arguments.assign(argv.begin() + 1, argv.end());
    command.standardOutput = platform::ChildOutput::discard();
    command.standardError = platform::ChildOutput::discard();
    try {
        platform::StreamingChild::startDetached(std::move(command));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string sessionName() {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = TerminalCommandOpener::sessionPrefix;
    for (const std::uint8_t byte : platform::SecureRandom::bytes(4)) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 0x0f]);
    }
    return name;
}

/// The "-P -F" answer of a new window or session: its tty and pane, one tab apart.
TerminalCommandOpener::Window parseWindow(const std::string& output) {
    const std::string line = firstLine(output);
    const auto tab = line.find('\t');
    TerminalCommandOpener::Window window;
    if (tab != std::string::npos) {
        window.tty = line.substr(0, tab);
        window.pane = line.substr(tab + 1);
    }
    if (!window.tty.starts_with("/dev/") || !window.pane.starts_with("%"))
        throw TerminalScriptError::failed("tmux answered no terminal for the new window");
    return window;
}

} // namespace

TerminalOpenError::TerminalOpenError(Code c, const std::string& detail)
    : Error(c == Code::failed ? AgentText::tr("终端无法打开登录命令。") : detail)
    , code(c) {}

TerminalCommandOpener::TerminalCommandOpener()
    : TerminalCommandOpener(Options{}) {}

TerminalCommandOpener::TerminalCommandOpener(Options options)
    : options_(std::move(options)) {
    if (!options_.tmux)
        options_.tmux = std::make_shared<SystemTmuxRunner>();
    if (options_.socket.empty())
        options_.socket = SystemTmuxRunner::defaultSocketDirectory() + "/default";
    if (options_.tmuxProgram.empty())
        options_.tmuxProgram = SystemTmuxRunner::installedBinary().value_or("tmux");
    if (!options_.start)
        options_.start = startDetached;
}

std::string TerminalCommandOpener::script(const std::string& command) {
    std::string oneLine = command;
    for (auto& c : oneLine)
        if (c == '\n')
            c = ' ';
    std::string out;
    out += "#!/bin/sh\n";
    out += "printf '\\033[36m%s\\033[0m\\n' 'Zentrova login'\n";
    out += "printf '%s\\n' " + quoted("Running: " + oneLine) + "\n";
    out += command + "\n";
    out += "status=$?\n";
    out += "printf '\\n'\n";
    out += "printf '%s\\n' \"Command exited with status $status. Press Return to keep this window open.\"\n";
    out += "read -r _\n";
    out += "exec \"${SHELL:-/bin/sh}\" -l\n";
    return out;
}

bool TerminalCommandOpener::hasDisplay() const {
    if (options_.hasDisplay)
        return options_.hasDisplay();
    return environmentHas("WAYLAND_DISPLAY") || environmentHas("DISPLAY");
}

std::optional<std::string> TerminalCommandOpener::viewedSession() const {
    std::string clients;
    try {
        clients = options_.tmux->run(options_.socket, {"list-clients", "-F", "#{session_id}"}, std::nullopt);
    } catch (const std::exception&) {
        // No server runs on the socket.
        return std::nullopt;
    }
    const std::string session = firstLine(clients);
    if (!session.starts_with("$"))
        return std::nullopt;
    return session;
}

bool TerminalCommandOpener::isRunning() const {
    return viewedSession().has_value() || hasDisplay();
}

TerminalCommandOpener::Window TerminalCommandOpener::openWindow(const std::string& directory,
                                                                const std::optional<std::string>& program,
                                                                bool focus) const {
    std::vector<std::string> place;
    if (!directory.empty())
        place = {"-c", directory};
    if (program)
        place.push_back(*program);

    if (auto session = viewedSession()) {
        // A window of the session someone looks at: it shows up in that client's window list.
        std::vector<std::string> arguments{"new-window"};
        if (!focus)
            arguments.push_back("-d");
        arguments.insert(arguments.end(), {"-t", *session + ":", "-P", "-F", "#{pane_tty}\t#{pane_id}"});
        arguments.insert(arguments.end(), place.begin(), place.end());
        return parseWindow(options_.tmux->run(options_.socket, arguments, std::nullopt));
    }
    if (!hasDisplay())
        throw TerminalScriptError::failed("no visible terminal: no tmux client and no desktop session");

    // A session of our own (the server starts with it when none runs), shown by an emulator.
    const std::string name = sessionName();
    std::vector<std::string> arguments{
        "new-session", "-d", "-s", name, "-P", "-F", "#{pane_tty}\t#{pane_id}"};
    arguments.insert(arguments.end(), place.begin(), place.end());
    const Window window = parseWindow(options_.tmux->run(options_.socket, arguments, std::nullopt));
    if (!options_.start({options_.terminalEmulator, "-e", options_.tmuxProgram, "-S", options_.socket,
                         "attach-session", "-t", "=" + name})) {
        try {
            options_.tmux->run(options_.socket, {"kill-session", "-t", "=" + name}, std::nullopt);
        } catch (const std::exception&) {
            // Clean-up only: the failure that matters is thrown below; a session left over holds an idle
            // shell.
        }
        throw TerminalScriptError::failed("no visible terminal: " + options_.terminalEmulator +
                                          " did not start");
    }
    return window;
}

std::string TerminalCommandOpener::open(const std::string& commandLine, const std::string& directory) {
    const Window window = openWindow(directory, std::nullopt, false);
    options_.tmux->run(options_.socket, {"send-keys", "-t", window.pane, "-l", "--", commandLine},
                       std::nullopt);
    options_.tmux->run(options_.socket, {"send-keys", "-t", window.pane, "Enter"}, std::nullopt);
    return window.tty;
}

void TerminalCommandOpener::open(const std::string& command) {
    fs::path root = options_.temporaryRoot.empty() ? fs::temp_directory_path() : options_.temporaryRoot;
    std::string pattern = (root / "zentrova-login-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw TerminalOpenError(TerminalOpenError::Code::scriptNotWritten, "mkdtemp failed");
    fs::path folder(buffer.data());
    fs::path file = folder / ("zentrova-login-" + platform::SecureRandom::upperCaseUUID() + ".sh");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0)
        throw TerminalOpenError(TerminalOpenError::Code::scriptNotWritten, "cannot create " + file.string());
    auto text = script(command);
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = ::fchmod(fd, 0700) == 0 && written;
    ::close(fd);
    if (!written) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw TerminalOpenError(TerminalOpenError::Code::scriptNotWritten, "cannot write " + file.string());
    }
    lastScript_ = file;
    try {
        openWindow({}, quoted(file.string()), true);
    } catch (const std::exception&) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw TerminalOpenError(TerminalOpenError::Code::failed, {});
    }
}

} // namespace zentrova::app
