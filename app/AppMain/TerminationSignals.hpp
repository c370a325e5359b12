#pragma once
// SIGTERM, SIGINT and SIGHUP (the terminal it was started from closed) end the application the way
// "退出" does: the handler only notes that one came and writes a byte to a pipe, and the main queue
// reads it and runs `onSignal` there. An interrupt or a hang-up the process was started ignoring stays
// ignored: a shell script starts a background job with SIGINT (and SIGQUIT) ignored, so that a Ctrl+C
// meant for the script leaves the job running, and nohup ignores SIGHUP. SIGQUIT is left as the
// process inherited it (by default it ends the process with a core dump, for a look).

#include <functional>
#include <memory>

namespace zentrova::platform {
class MainQueue;
} // namespace zentrova::platform

namespace zentrova::app {

class TerminationSignals {
public:
    /// Installs the handlers; `onSignal` runs on `mainQueue` (which outlives this) for each signal
    /// that arrives.
    TerminationSignals(platform::MainQueue& mainQueue, std::function<void()> onSignal);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    /// Puts the default handlers back.
    ~TerminationSignals();

    /// Whether one of the signals came since the handlers were installed: true from the moment it
    /// arrives, before the main queue has run `onSignal`.
    static bool arrived();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
