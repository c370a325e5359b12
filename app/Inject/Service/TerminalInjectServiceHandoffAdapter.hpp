#pragma once
// The inject service's handoff in the application: the terminal hosts' TerminalHandoff, made for each
// handoff over the application's injector and the daemon's control client of the command's state file.

#include "app/Inject/Service/TerminalInjectServiceHandoff.hpp"

#include <memory>

namespace zentrova::platform {
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class TerminalHandoff;
class TerminalInjector;
struct HandoffResult;

class TerminalInjectServiceHandoffAdapter final : public TerminalInjectServiceHandoff {
public:
    explicit TerminalInjectServiceHandoffAdapter(std::shared_ptr<TerminalHandoff> handoff);

    /// The service's default handoff factory: TerminalHandoff::production over `injector`, the
    /// command's daemon state file, `sleeper` (which must outlive the handoffs), `executor` and the
    /// process table `processes`.
    static std::function<std::shared_ptr<TerminalInjectServiceHandoff>(const HandoffPeltoCommand&)>
    productionFactory(std::shared_ptr<TerminalInjector> injector, platform::Sleeper& sleeper,
                      platform::Executor executor, std::shared_ptr<const platform::ProcessListing> processes);

    static Result convert(const HandoffResult& result);

    platform::Async<Result>
    perform(TerminalInjectTarget target, HandoffPeltoCommand command, bool waitForIdle,
            std::function<platform::Async<bool>()> isCancelled,
            std::function<platform::Async<void>(std::optional<Phase>)> progress) override;

private:
    std::shared_ptr<TerminalHandoff> handoff_;
};

} // namespace zentrova::app
