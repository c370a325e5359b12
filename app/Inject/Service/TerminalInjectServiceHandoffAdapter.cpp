// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectServiceHandoffAdapter.hpp"

#include "app/Inject/Handoff/TerminalHandoff.hpp"

namespace zentrova::app {

TerminalInjectServiceHandoffAdapter::TerminalInjectServiceHandoffAdapter(
    std::shared_ptr<TerminalHandoff> handoff)
    : handoff_(std::move(handoff)) {}

std::function<std::shared_ptr<TerminalInjectServiceHandoff>(const HandoffPeltoCommand&)>
TerminalInjectServiceHandoffAdapter::productionFactory(
    std::shared_ptr<TerminalInjector> injector, platform::Sleeper& sleeper, platform::Executor executor,
    std::shared_ptr<const platform::ProcessListing> processes) {
    return [injector, sleeper = &sleeper, executor = std::move(executor), processes = std::move(processes)](
               const HandoffPeltoCommand& command) -> std::shared_ptr<TerminalInjectServiceHandoff> {
        auto handoff = std::make_shared<TerminalHandoff>(
            TerminalHandoff::production(injector, command.daemonStateFile, *sleeper, executor, processes));
        return std::make_shared<TerminalInjectServiceHandoffAdapter>(std::move(handoff));
    };
}

TerminalInjectServiceHandoff::Result
TerminalInjectServiceHandoffAdapter::convert(const HandoffResult& result) {
    switch (result.kind) {
    case HandoffResult::Kind::handedOff:
        return Result::succeeded(result.sessionId);
    case HandoffResult::Kind::refused:
        return Result::refused(result.reason);
    case HandoffResult::Kind::failed:
        return Result::failed(result.reason, result.restored);
    }
    return Result::refused(result.reason);
}

platform::Async<TerminalInjectServiceHandoff::Result> TerminalInjectServiceHandoffAdapter::perform(
    TerminalInjectTarget target, HandoffPeltoCommand command, bool waitForIdle,
    std::function<platform::Async<bool>()> isCancelled,
    std::function<platform::Async<void>(std::optional<Phase>)> progress) {
    auto performing = handoff_->perform(std::move(target), std::move(command), waitForIdle,
                                        std::move(isCancelled), std::move(progress));
    const auto result = co_await std::move(performing);
    co_return convert(result);
}

} // namespace zentrova::app
