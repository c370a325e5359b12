#pragma once
// Carries out each command the watch sends and answers it with exactly one ack. Every answer is kept
// in the ledger, so a command that arrives again is answered as before and never carried out twice;
// one that arrives while its first arrival is still being carried out is turned away as a repeat.
// Lives on the main queue; the processor must outlive the `process` calls it runs.

#include "watchkit/WatchAck.hpp"
#include "watchkit/WatchCommand.hpp"
#include "watchkit/WatchCommandLedger.hpp"
#include "watchkit/WatchCommandPort.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace zentrova::watch {

class WatchCommandProcessor {
public:
    WatchCommandProcessor(std::shared_ptr<WatchCommandPort> port, WatchCommandLedger ledger,
                          std::function<WatchTime()> now,
                          std::function<void(const WatchCommandLedger&)> onLedgerChange);

    /// The recording's location matters only for a recorded message.
    platform::Async<WatchAck> process(WatchCommand command, std::optional<std::filesystem::path> audio);

    const WatchCommandLedger& ledger() const { return ledger_; }

private:
    platform::Async<WatchAck> evaluate(const WatchCommand& command,
                                       const std::optional<std::filesystem::path>& audio);
    platform::Async<WatchAck> evaluateApproval(const WatchCommand& command);
    platform::Async<WatchAck> evaluateRecording(const WatchCommand& command,
                                                const std::optional<std::filesystem::path>& audio);
    platform::Async<WatchAck> evaluateDefault(const WatchCommand& command);
    platform::Async<WatchAck> evaluateStop(const WatchCommand& command);
    platform::Async<WatchAck> deliver(const WatchCommand& command, std::string text, bool echo);
    bool tooOld(const WatchCommand& command) const;

    std::shared_ptr<WatchCommandPort> port_;
    WatchCommandLedger ledger_;
    std::function<WatchTime()> now_;
    std::function<void(const WatchCommandLedger&)> onLedgerChange_;
    std::set<domain::UUID> inFlight_;
};

} // namespace zentrova::watch
