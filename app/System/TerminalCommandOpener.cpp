#include "app/System/TerminalCommandOpener.hpp"

#include "app/Agents/AgentText.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/process/Spawn.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

/// Runs argv[0] through PATH; with `wait`, true when it exited 0, else true when it started.
bool launch(const std::vector<std::string>& argv, bool wait) {
    if (argv.empty())
        return false;
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::string found;
        std::size_t start = 0;
        while (start <= dirs.size()) {
            auto colon = dirs.find(':', start);
            auto dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
                found = dir + "/" + program;
                break;
            }
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        if (found.empty())
            return false;
        program = found;
    }
    platform::SpawnRequest request;
    request.executablePath = program;
    request.arguments.assign(argv.begin() + 1, argv.end());
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    request.standardOutput = devnull;
    request.standardError = devnull;
    pid_t pid = 0;
    int rc = platform::spawnChild(request, pid);
    if (devnull >= 0)
        ::close(devnull);
    if (rc != 0)
        return false;
    if (!wait) {
        // The emulator outlives the call; it is reaped when it closes.
        std::thread([pid] {
            int ignored = 0;
            ::waitpid(pid, &ignored, 0);
        }).detach();
        return true;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TerminalOpenError::TerminalOpenError(Code c, const std::string& detail)
    : Error(c == Code::failed ? AgentText::tr("终端无法打开登录命令。") : detail)
    , code(c) {}

TerminalCommandOpener::TerminalCommandOpener()
    : TerminalCommandOpener(Options{}) {}

TerminalCommandOpener::TerminalCommandOpener(Options options)
    : options_(std::move(options)) {
    if (!options_.launcher)
        options_.launcher = launch;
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

    // A window in the user's running tmux server is where they already look; without one, a terminal
    // emulator runs tmux, so that what opens can be found again.
    std::vector<std::string> tmux{options_.tmux};
    if (options_.tmuxSocket) {
        tmux.push_back("-S");
        tmux.push_back(*options_.tmuxSocket);
    }
    auto hasServer = tmux;
    hasServer.push_back("has-session");
    auto newWindow = tmux;
    newWindow.push_back("new-window");
    newWindow.push_back(file.string());
    if (options_.launcher(hasServer, true) && options_.launcher(newWindow, true))
        return;
    if (options_.launcher({options_.terminalEmulator, "-e", options_.tmux, "new-session", file.string()},
                          false))
        return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    throw TerminalOpenError(TerminalOpenError::Code::failed, {});
}

} // namespace zentrova::app
