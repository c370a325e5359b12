#pragma once
// A child process whose output and exit are awaited on the runtime's reactor, so that no thread waits
// on it. The child leads a process group of its own unless asked otherwise; its exit is noticed through
// a pidfd (polled every 20 ms on kernels without pidfds) and it is reaped exactly once, also when this
// object went first. Every operation resumes its caller on the caller's own executor.
//
// Stopping is SIGTERM to the extra pids of `alsoStop` (in their order) and to the group, then, once the
// grace period passed with the child still running, SIGKILL to the group and to those of the extra
// pids still alive.
// Cancelling a wait for the exit stops the child that way, waits until it has exited and then ends
// with CancellationError; cancelling a read only ends that read (with CancellationError).
//
// At most one task reads each stream at a time and one waits for the exit at a time. The object may be
// destroyed on any thread while no operation of it is pending; a child still running then keeps
// running and is reaped when it ends.

#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {

/// Where one output stream of the child goes.
struct ChildOutput {
    enum class Kind { pipe, discard, descriptor, sameAsOutput };
    Kind kind = Kind::pipe;
    /// For `descriptor`: duplicated onto the stream; it stays the caller's to close.
    int descriptor = -1;

    /// Read through `readOutput` / `readError`.
    static ChildOutput pipe() { return {Kind::pipe, -1}; }
    /// /dev/null.
    static ChildOutput discard() { return {Kind::discard, -1}; }
    static ChildOutput into(int fd) { return {Kind::descriptor, fd}; }
    /// Standard error only: wherever standard output goes (its pipe included).
    static ChildOutput sameAsOutput() { return {Kind::sameAsOutput, -1}; }
};

struct ChildCommand {
    /// Used as given (no PATH search) and also argument zero.
    std::string executablePath;
    std::vector<std::string> arguments;
    /// Exactly the child's environment; none: ours is inherited.
    std::optional<std::map<std::string, std::string>> environment;
    ChildOutput standardOutput = ChildOutput::pipe();
    ChildOutput standardError = ChildOutput::pipe();
    bool newProcessGroup = true;
    /// A session of its own, detached from the caller's terminal (its group is then its own too).
    bool newSession = false;
    /// The child's nice value from its start (see `SpawnRequest::niceness`); none: ours.
    std::optional<int> niceness;
    /// How long a stop waits after SIGTERM before SIGKILL.
    std::chrono::milliseconds stopGrace{3000};
    /// A read of a stream ends once the child has exited and no process of its group is left, even
    /// while a process that left the group still holds the stream open.
    bool streamsEndWithGroup = false;
    /// Called as a stop begins, with the child's pid: further processes to stop with the group, for
    /// descendants that may have left it. None: the group alone.
    std::function<std::vector<std::int32_t>(std::int32_t pid)> alsoStop;
};

class StreamingChild {
public:
    /// Starts the child; throws ProcessError (spawnFailed with the error number).
    static std::unique_ptr<StreamingChild> start(ChildCommand command);
    /// Starts the child and lets it run on its own; it is reaped on the reactor when it ends. Returns
    /// its pid; throws ProcessError.
    static std::int32_t startDetached(ChildCommand command);

    StreamingChild(const StreamingChild&) = delete;
    StreamingChild& operator=(const StreamingChild&) = delete;
    ~StreamingChild();

    std::int32_t pid() const { return pid_; }

    /// The next bytes of standard output (at most 64 KiB); empty once the stream ended. Only for a
    /// piped stream; one that is not piped reads as ended.
    Async<std::string> readOutput();
    Async<std::string> readError();
    /// The exit code: the status 0-255, or the number of the signal that ended the child.
    Async<std::int32_t> exitCode();
    /// Stops the child as described above and returns its exit code once it has exited; not cut short
    /// by a cancellation of the caller.
    Async<std::int32_t> stop();
    /// Starts the same stop without waiting for it; callable from any thread, idempotent.
    void requestStop();

    struct State;

private:
    explicit StreamingChild(std::shared_ptr<State> state, std::int32_t pid);
    std::shared_ptr<State> state_;
    std::int32_t pid_;
};

} // namespace zentrova::platform
