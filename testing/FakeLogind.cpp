/*
 * Starts a private dbus-daemon and then a helper process on it, and talks to the helper over two
 * pipes, one line per message. The constructor puts the bus's address into the environment before
 * it spawns the helper, which inherits it. Commands go down one pipe; their answers and the lock
 * lines come back mixed on the other, so command() queues the lock lines it meets for nextEvent().
 * Both read through readLine(), which keeps unfinished input in a shared buffer, with no locking
 * between threads.
 */
#include "testing/FakeLogind.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// dbus-daemon denies what no rule allows, so the policy spells out owning names, calls, signals
// and requested replies for every user.
std::string busConfig(const fs::path& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)";
}

/// Spawns `argv` with its standard output on a pipe (returned) and, when `input` is given, its
/// standard input on another (whose writing end goes into `input`).
int spawnPiped(std::vector<std::string> argv, pid_t& pid, int* input, bool searchPath) {
    int out[2];
    int in[2] = {-1, -1};
    // Close-on-exec keeps the parent's ends out of the child. A child holding the writing end of
    // its own input would never see that input end.
    if (pipe2(out, O_CLOEXEC) != 0 || (input != nullptr && pipe2(in, O_CLOEXEC) != 0))
        throw std::runtime_error("no pipe for the fake login manager");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<char*> args;
    for (auto& word : argv)
        args.push_back(word.data());
    args.push_back(nullptr);
    const int r = searchPath ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                             : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now. Were this one left open, reading the output would not
    // report its end when the child exits.
    close(out[1]);
    if (input != nullptr) {
        close(in[0]);
        *input = in[1];
    }
    if (r != 0) {
        pid = -1;
        close(out[0]);
        if (input != nullptr)
            close(*input), *input = -1;
        throw std::runtime_error("cannot start " + argv[0] + " (scripts/install-deps installs dbus-daemon)");
    }
    return out[0];
}

// Signal 0 sends nothing and just waits, for a child that ends by itself. The pid becomes -1, so a
// second call does nothing.
void stop(pid_t& pid, int signal) {
    if (pid <= 0)
        return;
    if (signal != 0)
        kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

FakeLogind::FakeLogind() {
    const fs::path config = directory_.write("bus.conf", busConfig(directory_ / "system_bus_socket"));

    const int busOut = spawnPiped({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                   "--nopidfile", "--nosyslog", "--print-address=1"},
                                  bus_, nullptr, true);
    // Lent to readLine(), which reads from this descriptor, to fetch the address the daemon
    // prints.
    fromFake_ = busOut;
    auto line = readLine(std::chrono::seconds(10));
    close(busOut);
    fromFake_ = -1;
    buffer_.clear();
    if (!line || line->empty()) {
        stop(bus_, SIGTERM);
        throw std::runtime_error("the private system bus did not start");
    }
    address_ = *line;
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
        previousAddress_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

    fromFake_ = spawnPiped({ZV_FAKE_LOGIND_PATH}, fake_, &toFake_, false);
    if (readLine(std::chrono::seconds(10)) != "ready") {
        // A constructor that throws gets no destructor call, so the bus and the environment are
        // put back here.
        shutDown();
        throw std::runtime_error("the fake login manager did not start");
    }
}

FakeLogind::~FakeLogind() {
    shutDown();
}

void FakeLogind::shutDown() {
    // This must come before the wait below, which has no time limit and sends no signal.
    if (toFake_ >= 0)
        close(toFake_), toFake_ = -1; // the stand-in ends at the end of its input
    stop(fake_, 0);
    if (fromFake_ >= 0)
        close(fromFake_), fromFake_ = -1;
    stop(bus_, SIGTERM);
    // A non-empty address marks that the environment was changed, so repeated calls restore it
    // once.
    if (!address_.empty()) {
        if (previousAddress_)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        address_.clear();
    }
}

void FakeLogind::command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(toFake_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the fake login manager is gone");
    for (;;) {
        // The ten seconds count anew for each line, pings included.
        auto answer = readLine(std::chrono::seconds(10));
        if (!answer || *answer == "failed")
            throw std::runtime_error("the fake login manager did not carry out " + line);
        if (*answer == "sent")
            return;
        if (*answer != "ping")
            events_.push_back(*answer);
    }
}

std::optional<std::string> FakeLogind::nextEvent(std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait, so pings do not prolong it. An event already queued is
    // returned even with a zero timeout.
    const auto deadline = Clock::now() + timeout;
    while (events_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0))
            return std::nullopt;
        auto line = readLine(left);
        if (!line)
            return std::nullopt;
        if (*line != "ping")
            events_.push_back(*line);
    }
    std::string event = events_.front();
    events_.pop_front();
    return event;
}

std::optional<std::string> FakeLogind::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // One read may bring several lines: after "ready\nping\n" this returns "ready" and leaves
        // "ping\n" for the next call.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0))
            return std::nullopt;
        pollfd p{fromFake_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = read(fromFake_, chunk, sizeof chunk);
        // The end of the pipe gives the same empty result as a timeout, but at once.
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace zentrova::testing
