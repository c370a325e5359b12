/*
 * Turns termination signals into a callback on the main queue. The signal handler sets a flag and
 * writes a byte to a non-blocking pipe; a descriptor wait on the read end wakes, empties the pipe,
 * arms the next wait and calls `onSignal`. The waiting callback holds the state only weakly, so a
 * wake-up after destruction does nothing. The flag and the pipe's write end are process-wide,
 * because a signal handler has no object to reach them through.
 */
#include "app/AppMain/TerminationSignals.hpp"

#include "platform/runtime/MainQueue.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace zentrova::app {

namespace {

std::atomic<int> signalPipe{-1};
// Not reset in this code, so `arrived()` stays true once a signal has come, even after the object
// is gone.
std::atomic<bool> signalArrived{false};

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// `errno` is put back at the end because the handler can interrupt code that is about to read it,
// and `write` may change it.
extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    signalArrived.store(true);
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe makes this fail at once instead of blocking; the result can be ignored,
        // since the bytes already in the pipe wake the reader.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct TerminationSignals::State {
    /// The signals whose handler this installed: an interrupt or a hang-up ignored since the start
    /// (a background job of a shell script, nohup) stays so.
    std::vector<int> installed;
    int read = -1;
    int write = -1;
    std::function<void()> onSignal;
    std::optional<platform::MainQueue::DescriptorWaits> waits;

    static void arm(const std::weak_ptr<State>& weak) {
        auto state = weak.lock();
        if (!state || !state->waits)
            return;
        state->waits->wait(state->read, false, [weak] {
            auto live = weak.lock();
            if (!live)
                return;
            char buffer[16];
            bool got = false;
            // Ends only because the read end is non-blocking: with 20 bytes waiting the reads
            // return 16, then 4, then -1. Signals that pile up before this turn therefore share
            // one `onSignal` call.
            while (::read(live->read, buffer, sizeof(buffer)) > 0)
                got = true;
            // Armed before the callback runs; `live` keeps the state alive even if `onSignal`
            // destroys the owner.
            arm(weak);
            if (got && live->onSignal)
                live->onSignal();
        });
    }
};

TerminationSignals::TerminationSignals(platform::MainQueue& mainQueue, std::function<void()> onSignal)
    : state_(std::make_shared<State>()) {
    int fds[2];
    // On failure no handler is installed and both descriptors stay -1, which the destructor checks
    // before closing.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    state_->read = fds[0];
    state_->write = fds[1];
    state_->onSignal = std::move(onSignal);
    state_->waits = platform::MainQueue::descriptorWaits(mainQueue.executor());
    // Stored before the first handler goes in, so that the earliest signal already finds the pipe.
    signalPipe.store(state_->write);
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled) {
        struct sigaction inherited {};
        // A hang-up ignored by nohup, an interrupt ignored by the shell that started this in the
        // background: ignored since the start, they stay so.
        if (signal != SIGTERM && ::sigaction(signal, nullptr, &inherited) == 0 &&
            inherited.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            state_->installed.push_back(signal);
    }
    State::arm(state_);
}

TerminationSignals::~TerminationSignals() {
    for (const int signal : state_->installed)
        ::signal(signal, SIG_DFL);
    // Cleared after the default handlers are back and before the descriptors close, because a
    // closed descriptor's number can be given to another file. The wait is dropped before the
    // close for the same reason.
    signalPipe.store(-1);
    if (state_->read >= 0) {
        if (state_->waits)
            state_->waits->forget(state_->read);
        ::close(state_->read);
        ::close(state_->write);
    }
}

bool TerminationSignals::arrived() {
    return signalArrived.load();
}

} // namespace zentrova::app
