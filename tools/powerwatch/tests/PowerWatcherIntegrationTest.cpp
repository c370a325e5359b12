// The real pelto-capability against a private bus daemon standing in as the system bus, with a
// stand-in login manager that emits the sleep signals on command.

#include "testing/TestEnvironment.hpp"
#include "tools/powerwatch/CapabilityChange.hpp"
#include "tools/powerwatch/LogindPowerSource.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::powerwatch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string sleepLine = LogindPowerSource::changeForPrepareForSleep(true).line();
const std::string wakeLine = LogindPowerSource::changeForPrepareForSleep(false).line();

/// Reads whole lines from a pipe with a deadline.
class LineReader {
public:
    // The descriptor is borrowed: Child closes it. The default of -1 lets Child hold its readers
    // before the pipes exist.
    explicit LineReader(int fd = -1)
        : fd_(fd) {}
    /// The next line without its line feed; nothing at the end of the stream or after `timeout`.
    std::optional<std::string> next(std::chrono::milliseconds timeout = 10s) {
        // One deadline for the whole call, so output that trickles in without a line feed cannot
        // extend the wait.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // Looks in the buffer before the pipe, because one read may bring several lines: after
            // "a\nb\n" the first call returns "a" and the next returns "b" without reading.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            // The cast drops fractions, so less than a millisecond counts as none left. Leaving at
            // zero or below also keeps a negative timeout from poll, which would wait without
            // limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // A timeout and an interrupted poll both go round again, where the deadline decides
            // whether to go on.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            // A last line without a line feed stays in buffer_, where rest picks it up.
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    /// Everything up to the end of the stream (or what came before `timeout` ran out).
    std::string rest(std::chrono::milliseconds timeout = 10s) {
        // The timeout applies to each line anew, not to the whole call, so a process that keeps
        // printing can hold this longer than the timeout.
        std::string all;
        while (auto line = next(timeout))
            all += *line + "\n";
        all += buffer_;
        buffer_.clear();
        return all;
    }

private:
    int fd_;
    std::string buffer_;
};

/// A child process with pipes for its standard streams; killed and reaped when it goes away.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& env) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps these descriptors out of the spawned programs; the dup2 actions
        // below make copies on 0, 1 and 2 that stay open. Without it a child would inherit the
        // write ends of other pipes, and their readers might never see the end of the stream.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        // Inherited variables that env sets are dropped before the new values are added, so no
        // name appears twice. The comparison includes the equals sign: a key "A" replaces "A=1"
        // but leaves "AB=1" alone.
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [key, value] : env)
                replaced = replaced || entry.rfind(key + "=", 0) == 0;
            if (!replaced)
                environment.push_back(entry);
        }
        for (const auto& [key, value] : env)
            environment.push_back(key + "=" + value);
        std::vector<char*> envp, args;
        // These arrays point into the strings of environment and argv, so neither vector may
        // change before posix_spawn has returned.
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);

        const int r = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(r, 0) << "cannot start " << argv[0] << ": " << std::strerror(r);
        // The child's ends must be closed here: while this process held a write end of stdout or
        // stderr, the reader would not see the end of the stream after the child exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
        out_ = LineReader(stdout_);
        err_ = LineReader(stderr_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        // A process whose status was already collected is not signalled, since its pid may by now
        // belong to another one.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_})
            if (fd >= 0)
                close(fd);
    }

    pid_t pid() const { return pid_; }
    LineReader& out() { return out_; }
    LineReader& err() { return err_; }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    /// The wait status once the process ended, nothing if it is still running after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s) {
        // The status can be collected only once, so it is kept and later calls return it at once.
        // After a timeout nothing is kept, and another call waits again.
        if (!status_)
            status_ = reap(pid_, timeout);
        return status_;
    }

    // Polls every 10 ms because waitpid has no timeout of its own. It is static so that a test can
    // also collect a process that no Child object started, such as an adopted orphan.
    static std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        int status = 0;
        while (Clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    LineReader out_, err_;
    std::optional<int> status_;
};

// False for a process that is still running and for one ended by a signal, so an expected status
// of 0 also rules out a death by SIGTERM.
bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class PowerWatcherIntegrationTest : public ::testing::Test {
protected:
    // Gives each test a bus of its own, with its socket in the temporary folder. The policy lets
    // any user own any name, so the fake login manager can take the real one's name without
    // privileges.
    void SetUp() override {
        const std::string daemon = ZV_DBUS_DAEMON_PATH;
        ASSERT_FALSE(daemon.empty() || daemon.find("NOTFOUND") != std::string::npos)
            << "dbus-daemon is not installed; scripts/install-deps installs it";
        const auto config = dir.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + (dir / "system_bus_socket").string() +
                                                      R"(</listen>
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
)");
        // With --nofork the daemon stays the process that Child started, so killing that pid ends
        // the bus. The address is printed on descriptor 1 and read below, which also makes SetUp
        // wait until the daemon has come up.
        bus.emplace(std::vector<std::string>{daemon, "--config-file=" + config.string(), "--nofork",
                                             "--nopidfile", "--nosyslog", "--print-address=1"},
                    std::vector<std::pair<std::string, std::string>>{});
        auto address = bus->out().next();
        ASSERT_TRUE(address) << "the private bus did not start: " << bus->err().rest(1s);
        busAddress = *address;
    }

    std::vector<std::pair<std::string, std::string>> busEnv() const {
        return {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress}};
    }
    // Returns once the fake has reported "ready", so a watcher started afterwards does not race
    // its start. With ownName false it is told not to take the service name, which makes it a
    // stranger on the same bus.
    std::unique_ptr<Child> startLogind(bool ownName = true) {
        std::vector<std::string> argv{ZV_FAKE_LOGIND_PATH};
        if (!ownName)
            argv.push_back("--no-name");
        auto child = std::make_unique<Child>(argv, busEnv());
        EXPECT_EQ(child->out().next(), "ready") << child->err().rest(1s);
        return child;
    }
    std::unique_ptr<Child> startWatcher() {
        return std::make_unique<Child>(std::vector<std::string>{ZV_PELTO_CAPABILITY_PATH}, busEnv());
    }
    /// The watcher pings the login manager after it subscribed, so from then on no signal is missed.
    static void awaitSubscribed(Child& logind) { ASSERT_EQ(logind.out().next(), "ping"); }
    // Waiting for "sent" keeps the commands in order, even when they go to different fakes.
    static void emit(Child& logind, const std::string& command) {
        logind.send(command);
        ASSERT_EQ(logind.out().next(), "sent") << command;
    }

    // Members are destroyed in reverse order, so the bus is killed before the folder that holds
    // its socket goes away. The processes that a test keeps in local variables end before both.
    testing::TempDir dir{"powerwatch"};
    std::optional<Child> bus;
    std::string busAddress;
};

TEST_F(PowerWatcherIntegrationTest, PrintsOneLinePerSleepAndWakeAndNothingForOtherSignals) {
    auto logind = startLogind();
    auto watcher = startWatcher();
    awaitSubscribed(*logind);

    // Signals that are not a power change, or lack its argument, print nothing: the first line that
    // appears is the one for the sleep that follows them.
    for (const char* ignored : {"shutdown", "bare", "wrong-type"})
        emit(*logind, ignored);
    emit(*logind, "sleep");
    // The reader strips the line feed that line() ends with, so the expected text is cut by one
    // character.
    EXPECT_EQ(watcher->out().next(), sleepLine.substr(0, sleepLine.size() - 1));
    emit(*logind, "wake");
    EXPECT_EQ(watcher->out().next(), wakeLine.substr(0, wakeLine.size() - 1));

    kill(watcher->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(watcher->waitExit(), 0));
    // Reading to the end of the stream after the exit shows that no further line was printed,
    // neither for the ignored signals nor during the stop.
    EXPECT_EQ(watcher->out().rest(), "");
    EXPECT_EQ(watcher->err().rest(), "");
}

TEST_F(PowerWatcherIntegrationTest, SleepSignalsFromAnotherSenderAreNotBelieved) {
    auto logind = startLogind();
    auto impostor = startLogind(false);
    auto watcher = startWatcher();
    awaitSubscribed(*logind);

    // The impostor's sleep goes out first. Had it been accepted, its line would come before the
    // wake line, so seeing wake first shows that it was dropped, with no need to wait for silence.
    emit(*impostor, "sleep");
    emit(*logind, "wake");
    EXPECT_EQ(watcher->out().next(), wakeLine.substr(0, wakeLine.size() - 1));
}

TEST_F(PowerWatcherIntegrationTest, StopSignalsEndTheRunWithStatusZero) {
    auto logind = startLogind();
    // Both watchers use the same fake. Each sends its own ping, and awaitSubscribed takes it off
    // the stream, so the second round cannot mistake the first ping for its own.
    for (int signalNumber : {SIGTERM, SIGINT}) {
        auto watcher = startWatcher();
        awaitSubscribed(*logind);
        kill(watcher->pid(), signalNumber);
        EXPECT_TRUE(exitedWith(watcher->waitExit(), 0)) << strsignal(signalNumber);
        EXPECT_EQ(watcher->err().rest(), "");
    }
}

TEST_F(PowerWatcherIntegrationTest, ExitsWithStatusZeroSoonAfterItsParentDies) {
    // Orphans are re-parented to this process, so the watcher's exit can be collected here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto logind = startLogind();
    // The shell takes the path after the script as $0, starts the watcher in the background and
    // prints its pid. The wait keeps the shell alive as the watcher's parent until it is killed
    // below.
    Child parent({"/bin/sh", "-c", "\"$0\" & echo $!; wait", ZV_PELTO_CAPABILITY_PATH}, busEnv());
    const auto pidLine = parent.out().next();
    ASSERT_TRUE(pidLine);
    const pid_t watcherPid = std::stoi(*pidLine);
    // The watcher asks for the death signal before it starts its source, so once its ping is seen
    // that request has been made and the kill below tests the running state.
    awaitSubscribed(*logind);

    // SIGKILL gives the shell no chance to pass anything on, so the watcher has to notice the
    // death by itself.
    kill(parent.pid(), SIGKILL);
    ASSERT_TRUE(parent.waitExit());
    const auto status = Child::reap(watcherPid, 5s);
    // Only reached when the watcher is still running after five seconds; it is killed and
    // collected so that it does not outlive the test.
    if (!status)
        kill(watcherPid, SIGKILL), waitpid(watcherPid, nullptr, 0);
    EXPECT_TRUE(exitedWith(status, 0)) << "the watcher outlived its parent";
}

TEST_F(PowerWatcherIntegrationTest, StartFailsClearlyWithoutABusOrWithoutTheLoginManager) {
    // Nothing listens at this path, so the connection fails with ENOENT, whose text ends the
    // expected message.
    Child noBus({ZV_PELTO_CAPABILITY_PATH},
                {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "none").string()}});
    EXPECT_TRUE(exitedWith(noBus.waitExit(), 1));
    EXPECT_EQ(noBus.err().next(),
              "IONotificationPortCreate failed: cannot connect to the system bus: No such file or directory");
    EXPECT_EQ(noBus.out().rest(), "");

    // Here the bus works but no process owns the login manager's name, so the ping fails and the
    // run ends at the findService step. Only the start of the line is compared, because the cause
    // in parentheses comes from the bus.
    auto noLogind = startWatcher();
    EXPECT_TRUE(exitedWith(noLogind->waitExit(), 1));
    const auto line = noLogind->err().next();
    ASSERT_TRUE(line);
    EXPECT_EQ(
        line->rfind("IOPMrootDomain not found: org.freedesktop.login1 does not answer on the system bus", 0),
        0u)
        << *line;
    EXPECT_EQ(noLogind->out().rest(), "");
}

TEST_F(PowerWatcherIntegrationTest, ExitsWithStatusOneWhenTheBusGoesAway) {
    auto logind = startLogind();
    auto watcher = startWatcher();
    awaitSubscribed(*logind);
    // A printed line shows that the start is over and the watcher waits in its loop.
    emit(*logind, "sleep");
    ASSERT_TRUE(watcher->out().next());

    // Killing the daemon closes the watcher's connection, which waitOnce reports as lost; run then
    // prints one line and returns 1. The error text after the prefix is left open, as it depends
    // on how the break is noticed.
    kill(bus->pid(), SIGKILL);
    EXPECT_TRUE(exitedWith(watcher->waitExit(), 1));
    const auto line = watcher->err().next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("system bus connection lost: ", 0), 0u) << *line;
}

} // namespace
} // namespace zentrova::powerwatch
