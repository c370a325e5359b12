/*
 * Starts an Xvfb server as a child process, runs short-lived X clients against it and stops it at
 * the end. The constructor returns once the server has written its display number to a pipe, and
 * runClient hands that number to each client through DISPLAY. A screenshot copies the framebuffer
 * file, while rootWindowImage and the input methods go through runClient, which blocks until the
 * program has ended. Both image writers fill a ".part" file beside the target and rename it, so a
 * failed write leaves an earlier target as it was.
 */
#include "testing/XvfbDisplay.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zentrova::testing {

XvfbDisplay::XvfbDisplay() {
    // The server inherits the write end and is told its number by -displayfd; the read end is
    // close-on-exec and stays with the test.
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("Xvfb: pipe failed");
    ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    std::string program = "Xvfb";
    std::string displayfd = "-displayfd";
    std::string fd = std::to_string(out[1]);
    std::string screen = "-screen";
    std::string zero = "0";
    std::string geometry = "1280x800x24";
    std::string nolisten = "-nolisten";
    std::string tcp = "tcp";
    // Without it the server resets whenever its last client leaves, and a client connecting during
    // the reset is refused: a probe that looks and leaves before the window manager has connected
    // would make the window manager fail to open the display.
    std::string noreset = "-noreset";
    std::string fbdir = "-fbdir";
    std::string folder = framebuffer_.path().string();
    // argv points into the strings above, so they have to live until posix_spawnp has returned.
    char* argv[] = {program.data(), displayfd.data(), fd.data(),       screen.data(),
                    zero.data(),    geometry.data(),  nolisten.data(), tcp.data(),
                    noreset.data(), fbdir.data(),     folder.data(),   nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the server leads a process group of its own, so a signal sent to the test's
    // group, such as Ctrl-C in a terminal, does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = ::posix_spawnp(&server_, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // posix_spawnp returns the error number itself. The parent's write end is closed by now, so
    // the read below sees end of file if the server exits early instead of waiting out the
    // deadline.
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("Xvfb is not installed (package xvfb): run scripts/install-deps");
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so it is complete only with its newline. Polling in steps
    // of 100 ms keeps the 20 s deadline in force while nothing comes.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{out[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[64];
        const auto got = ::read(out[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const auto end = line.find('\n');
    // The destructor does not run for an object whose constructor throws, so the server is stopped
    // and reaped here.
    if (end == std::string::npos) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
        throw std::runtime_error("Xvfb printed no display number");
    }
    // The output "99\n" gives ":99".
    name_ = ":" + line.substr(0, end);
}

void XvfbDisplay::screenshot(const std::filesystem::path& file) const {
    // The framebuffer file is the screen itself, mapped by the server: its bytes are what shows now.
    const auto source = framebuffer_ / "Xvfb_screen0";
    std::ifstream in(source, std::ios::binary);
    if (!in)
        throw std::runtime_error("Xvfb: cannot read the framebuffer " + source.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << bytes.str();
        if (!out.flush())
            throw std::runtime_error("Xvfb: cannot write the screenshot " + part);
    }
    std::error_code error;
    std::filesystem::rename(part, file, error);
    if (error)
        throw std::runtime_error("Xvfb: cannot write the screenshot " + file.string() + ": " +
                                 error.message());
}

// `arguments` must not be empty: its first word is the program, looked up in PATH. The words are
// copied because posix_spawnp takes pointers to non-const characters.
void XvfbDisplay::runClient(const std::vector<std::string>& arguments) const {
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    // Drops an inherited DISPLAY, so the one added below is the sole entry and the client cannot
    // pick the developer's own screen.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("DISPLAY=", 0) != 0)
            variables.emplace_back(*e);
    variables.push_back("DISPLAY=" + name_);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawnp(&child, argv.front(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error(arguments.front() + " is not installed: run scripts/install-deps");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    // With WNOHANG waitpid gives 0 while the client still runs, which leaves room to check the
    // deadline; a client past it is killed and reaped before the throw.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            throw std::runtime_error(arguments.front() + " did not end within 30 s");
        }
        ::usleep(20'000);
    }
    // A client ended by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments.front() + " failed on " + name_);
}

void XvfbDisplay::rootWindowImage(const std::filesystem::path& file) const {
    const auto part = file.string() + ".part";
    runClient({"xwd", "-root", "-silent", "-out", part});
    std::error_code error;
    // Reached only when xwd ended with 0, so an incomplete dump does not replace `file`.
    std::filesystem::rename(part, file, error);
    if (error)
        throw std::runtime_error("xwd: cannot write " + file.string() + ": " + error.message());
}

void XvfbDisplay::click(int x, int y, int button, int times) const {
    // Zero and negative counts also make one click.
    if (times <= 1) {
        runClient(
            {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
        return;
    }
    runClient({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
               std::to_string(times), "--delay", "80", std::to_string(button)});
}

void XvfbDisplay::pressKey(const std::string& key) const {
    runClient({"xdotool", "key", key});
}

void XvfbDisplay::type(const std::string& text) const {
    // The "--" ends xdotool's options, so a text such as "-5" is typed and not parsed.
    runClient({"xdotool", "type", "--delay", "20", "--", text});
}

// Waiting for the server here means it has ended before framebuffer_, the folder it writes to, is
// destroyed after this body.
XvfbDisplay::~XvfbDisplay() {
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

} // namespace zentrova::testing
