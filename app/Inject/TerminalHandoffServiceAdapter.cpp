#include "app/Inject/TerminalHandoffServiceAdapter.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

platform::Async<TerminalInjectServiceHandoff::Result>
TerminalHandoffServiceAdapter::perform(TerminalInjectTarget target, HandoffPeltoCommand command,
                                       bool waitForIdle, std::function<platform::Async<bool>()> isCancelled,
                                       std::function<platform::Async<void>(std::optional<Phase>)> progress) {
    auto handoff = handoff_;
    auto running = handoff->perform(std::move(target), std::move(command), waitForIdle,
                                    std::move(isCancelled), std::move(progress));
    const HandoffResult result = co_await std::move(running);
    co_return translated(result);
}

TerminalInjectServiceHandoff::Result TerminalHandoffServiceAdapter::translated(const HandoffResult& result) {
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

} // namespace zentrova::app
