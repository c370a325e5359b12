#pragma once
// The phone's side of one session's inject channel: reads the session's status and inbox and the
// computer's capability, and changes the inbox (post, cancel, watch) by read-modify-write guarded by
// the store's versions, at most four attempts. It keeps nothing between calls; keep the client alive
// until an operation has finished.

#include "kit/Inject/TerminalInjectCapability.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/Inject/TerminalInjectRequest.hpp"
#include "kit/Inject/TerminalInjectStatus.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class SessionEncryptor;

struct TerminalInjectClient {
    /// The most watch paths an inbox carries.
    static constexpr std::size_t maxWatchPaths = 8;
    /// Attempts of one inbox change before it gives up with UsagePublishError.
    static constexpr int maxAttempts = 4;

    std::shared_ptr<const UsageKeyValueTransport> transport;
    std::shared_ptr<const SessionEncryptor> encryptor;
    /// Opens the documents sealed to the account's content key.
    platform::Bytes contentSecretKey;
    std::string sessionId;
    std::string machineId;

    // Reads: nothing when the document is missing or does not open and decode; transport errors are
    // thrown.
    platform::Async<std::optional<TerminalInjectStatus>> status() const;
    platform::Async<std::optional<TerminalInjectCapability>> capability() const;
    platform::Async<std::optional<TerminalInjectInbox>> inbox() const;

    // Changes. Throw the transport's errors, the encryptor's sealing errors and UsagePublishError after
    // four conflicts in a row. Every write renews `watchAt`, drops expired requests and keeps the
    // newest six.
    /// Adds the request unless a pending one has the same id.
    platform::Async<void> post(TerminalInjectRequest request, platform::Clock::WallTime now) const;
    /// Removes every pending request with that id.
    platform::Async<void> cancel(std::string requestId, platform::Clock::WallTime now) const;
    /// Marks the session watched; `paths` replaces the watch paths (empty clears them, the first
    /// eight are kept), nothing keeps them.
    platform::Async<void> watch(platform::Clock::WallTime now,
                                std::optional<std::vector<std::string>> paths) const;

    /// Polls the status document until it holds a final (not held) ack for the request, or the wall
    /// clock reaches now + `timeout` (nothing then; a timeout of 0 or less reads nothing). What it
    /// reads never fails it: a missing, unreadable or undecodable status is polled again. Throws only
    /// the cancellation error.
    platform::Async<std::optional<TerminalInjectAck>>
    waitForAck(std::string requestId, std::chrono::milliseconds timeout, std::chrono::nanoseconds pollEvery,
               platform::Clock& clock, platform::Sleeper& sleeper) const;

private:
    platform::Async<void> update(platform::Clock::WallTime now,
                                 std::function<void(TerminalInjectInbox&)> change) const;
    std::optional<TerminalInjectInbox> openInbox(const std::string& value) const;
};

} // namespace zentrova::kit
