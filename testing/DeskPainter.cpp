/*
 * Runs the painter as a child process and talks to it in lines over two pipes. The constructor
 * returns only after the child has said "ready"; from then on command() writes one line and waits
 * for one answer, which must begin with "ok". readLine keeps bytes past the line it returns in
 * pending_, so every read of the child's output has to go through it. Pictures travel through a
 * temporary file, while typed text and the clipboard come back as hex in the answer.
 */
#include "testing/DeskPainter.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zentrova::testing {

namespace {

// Takes two digits at a time: "4869" gives "Hi". A single digit left at the end is ignored, and a
// pair that does not start with a hex digit makes stoi throw.
std::string deskPainterUnhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

DeskPainter::DeskPainter(const std::string& display) {
#ifndef ZV_DESKPAINTER_PATH
    (void)display;
    throw std::runtime_error(
        "the fixture painter was not built: install libx11-dev (scripts/install-deps) and "
        "configure again");
#else
    const std::string program = ZV_DESKPAINTER_PATH;
    if (::access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("the fixture painter is missing at " + program);
    int toChild[2], fromChild[2];
    // The copies made for the child's standard input and output lose the close-on-exec flag, while
    // the originals close at exec. Otherwise the child would hold the writing end of its own input
    // and never see it end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("desk painter: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // argv needs writable characters, hence the copies.
    std::string name = program, shown = display;
    char* argv[] = {name.data(), shown.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // As the child's ends are now closed in this process, a read gives end of file once the child
    // is gone.
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("desk painter: cannot start " + program);
    }
    const std::string first = readLine(10000);
    if (first != "ready")
        throw std::runtime_error("desk painter did not start on " + display + ": " + first);
#endif
}

DeskPainter::~DeskPainter() {
    // Closed before the wait, so that the child sees the end of its input and has two seconds to
    // leave before it is killed.
    if (in_ >= 0)
        ::close(in_);
    if (pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            ::usleep(10000);
        }
    }
    if (out_ >= 0)
        ::close(out_);
}

std::string DeskPainter::readLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked for before the deadline is checked, so a line that has already arrived is
        // returned even when time is up. From "ok 1\nok 2\n" the first call takes "ok 1" and
        // leaves the rest.
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            throw std::runtime_error("desk painter: no answer");
        pollfd entry{out_, POLLIN, 0};
        // A timeout or an interruption goes back to the top, where the time left decides whether
        // to throw.
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        const auto got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0)
            throw std::runtime_error("desk painter ended");
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string DeskPainter::command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("desk painter: write failed");
    const std::string answer = readLine(20000);
    if (answer.rfind("ok", 0) != 0)
        throw std::runtime_error("desk painter: " + line + ": " + answer);
    // "ok 640 480" gives "640 480", and a bare "ok" gives empty text.
    return answer.size() > 3 ? answer.substr(3) : std::string();
}

DeskPainter::Picture DeskPainter::dump() {
    // The process id keeps test processes running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("zentrova-desk-dump-" + std::to_string(::getpid()) + ".bgrx");
    std::istringstream size(command("dump " + path.string()));
    Picture picture;
    size >> picture.width >> picture.height;
    std::ifstream file(path, std::ios::binary);
    picture.bgrx.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Removed before the size is checked, so a short dump leaves no file behind when it throws.
    std::filesystem::remove(path);
    // Four bytes a pixel: 2 by 3 pixels must give 24 bytes.
    if (picture.bgrx.size() !=
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4)
        throw std::runtime_error("desk painter: short dump");
    return picture;
}

std::pair<std::string, int> DeskPainter::typed() {
    // "x<hex> <presses>": the mark keeps an empty text a word of its own.
    std::istringstream answer(command("typed"));
    std::string hex;
    int presses = 0;
    answer >> hex >> presses;
    // Skips the mark: "x4869 2" gives "Hi" and 2, and "x 0" gives empty text and 0.
    return {deskPainterUnhex(hex.substr(1)), presses};
}

std::string DeskPainter::clipboard() {
    // The text is the whole answer here, so an empty clipboard needs no mark.
    return deskPainterUnhex(command("clipboard"));
}

} // namespace zentrova::testing
