#pragma once
// SIGTERM and SIGINT end the application the way "退出" does: the handler only writes a byte to a
// pipe, and the main queue reads it and runs `onSignal` there.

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

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
