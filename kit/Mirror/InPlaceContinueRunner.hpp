#pragma once
// Drives one in-place continue on the main queue: resume the session, deliver the message and, while
// the computer reports the session busy, wait with growing pauses and try again, up to 40 attempts.
// Every failure ends as a phase; `onChange` hears each real change of phase.
//
// Belongs to the main queue: make it, call it and read it there. Only the supplied operations (and the
// sleep) may do work elsewhere. Cancellation is cooperative: the loop checks it before each attempt,
// between resume and deliver, after an error and after each pause.

#include "kit/Mirror/ContinueEvent.hpp"
#include "kit/Mirror/ContinuePhase.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::platform {
class Sleeper;
}

namespace zentrova::kit {

class InPlaceContinueRunner : public std::enable_shared_from_this<InPlaceContinueRunner> {
public:
    /// Waits the given number of seconds; may throw (CancellationError when its task is cancelled).
    using Sleep = std::function<platform::Async<void>(std::chrono::milliseconds pause)>;
    /// Resumes the session; gives the id of the session to deliver into.
    using Resume = std::function<platform::Async<std::string>()>;
    using Deliver = std::function<platform::Async<void>(std::string sessionID)>;

    /// A runner in phase `idle` whose loop runs on `mainExecutor`.
    static std::shared_ptr<InPlaceContinueRunner> make(Sleep sleep, platform::Executor mainExecutor);
    /// A sleep over a platform sleeper (which must outlive the runner).
    static Sleep sleeping(platform::Sleeper& sleeper);

    InPlaceContinueRunner(const InPlaceContinueRunner&) = delete;
    InPlaceContinueRunner& operator=(const InPlaceContinueRunner&) = delete;

    const ContinuePhase& phase() const { return phase_; }
    std::function<void(const ContinuePhase&)> onChange;

    /// Runs one continue to its end and returns the final phase; returns the current phase at once
    /// while one is active.
    platform::Async<ContinuePhase> run(Resume resume, Deliver deliver);
    /// Stops the running continue; an active phase becomes `cancelled` at once.
    void cancel();
    /// Back to `idle`, unless a continue is active.
    void reset();

private:
    InPlaceContinueRunner(Sleep sleep, platform::Executor mainExecutor);
    struct Run;
    void setPhase(ContinuePhase next);
    void apply(const ContinueEvent& event);
    platform::Async<void> loop(std::shared_ptr<Run> run, Resume resume, Deliver deliver);

    Sleep sleep_;
    platform::Executor executor_;
    ContinuePhase phase_;
    std::shared_ptr<Run> current_;
};

} // namespace zentrova::kit
