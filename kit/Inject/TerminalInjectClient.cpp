#include "kit/Inject/TerminalInjectClient.hpp"

#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

std::optional<TerminalInjectInbox> TerminalInjectClient::openInbox(const std::string& value) const {
    try {
        return TerminalInjectCodec::openInbox(value, *encryptor);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

platform::Async<std::optional<TerminalInjectStatus>> TerminalInjectClient::status() const {
    auto entry = co_await transport->get(TerminalInject::statusKey(sessionId));
    if (!entry)
        co_return std::nullopt;
    try {
        co_return TerminalInjectCodec::openStatus(entry->value, *encryptor);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

platform::Async<std::optional<TerminalInjectCapability>> TerminalInjectClient::capability() const {
    auto entry = co_await transport->get(TerminalInject::capabilityKey(machineId));
    if (!entry)
        co_return std::nullopt;
    try {
        co_return TerminalInjectCodec::openCapability(entry->value, contentSecretKey);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

platform::Async<std::optional<TerminalInjectInbox>> TerminalInjectClient::inbox() const {
    auto entry = co_await transport->get(TerminalInject::inboxKey(sessionId));
    if (!entry)
        co_return std::nullopt;
    co_return openInbox(entry->value);
}

platform::Async<void> TerminalInjectClient::update(platform::Clock::WallTime now,
                                                   std::function<void(TerminalInjectInbox&)> change) const {
    const std::string key = TerminalInject::inboxKey(sessionId);
    std::optional<std::int64_t> conflictVersion;
    for (int attempt = 0;; ++attempt) {
        auto entry = co_await transport->get(key);
        std::optional<TerminalInjectInbox> stored;
        if (entry)
            stored = openInbox(entry->value);
        // An inbox that no longer opens (another session key, damage) is replaced by a fresh one.
        TerminalInjectInbox inbox = stored.value_or(TerminalInjectInbox());
        std::erase_if(inbox.requests, [&](const auto& r) { return r.isExpired(now); });
        change(inbox);
        if (inbox.requests.size() > static_cast<std::size_t>(TerminalInject::maxPendingRequests))
            inbox.requests.erase(inbox.requests.begin(),
                                 inbox.requests.end() - TerminalInject::maxPendingRequests);
        inbox.watchAt = TerminalInject::nowMilliseconds(now);
        std::string sealed = TerminalInjectCodec::seal(inbox, *encryptor);

        std::int64_t expected = conflictVersion ? *conflictVersion : (entry ? entry->version : -1);
        auto result = co_await transport->put(key, sealed, expected);
        if (result.isWritten())
            co_return;
        if (attempt + 1 >= maxAttempts)
            throw UsagePublishError(UsagePublishError::Code::versionConflict);
        conflictVersion = result.current;
    }
}

platform::Async<void> TerminalInjectClient::post(TerminalInjectRequest request,
                                                 platform::Clock::WallTime now) const {
    co_await update(now, [&request](TerminalInjectInbox& inbox) {
        bool pending = std::any_of(inbox.requests.begin(), inbox.requests.end(),
                                   [&](const auto& r) { return r.id == request.id; });
        if (!pending)
            inbox.requests.push_back(request);
    });
}

platform::Async<void> TerminalInjectClient::cancel(std::string requestId,
                                                   platform::Clock::WallTime now) const {
    co_await update(now, [&requestId](TerminalInjectInbox& inbox) {
        std::erase_if(inbox.requests, [&](const auto& r) { return r.id == requestId; });
    });
}

platform::Async<void> TerminalInjectClient::watch(platform::Clock::WallTime now,
                                                  std::optional<std::vector<std::string>> paths) const {
    co_await update(now, [&paths](TerminalInjectInbox& inbox) {
        if (!paths)
            return;
        if (paths->empty()) {
            inbox.watchPaths.reset();
            return;
        }
        std::vector<std::string> kept(paths->begin(), paths->begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                           paths->size(), maxWatchPaths)));
        inbox.watchPaths = std::move(kept);
    });
}

} // namespace zentrova::kit

namespace zentrova::kit {

platform::Async<std::optional<TerminalInjectAck>>
TerminalInjectClient::waitForAck(std::string requestId, std::chrono::milliseconds timeout,
                                 std::chrono::nanoseconds pollEvery, platform::Clock& clock,
                                 platform::Sleeper& sleeper) const {
    const auto deadline = clock.now() + std::max(timeout, std::chrono::milliseconds(0));
    while (clock.now() < deadline) {
        co_await platform::throwIfCancelled();
        std::optional<TerminalInjectStatus> current;
        std::exception_ptr failure;
        try {
            current = co_await status();
        } catch (...) {
            failure = std::current_exception();
        }
        // A read that fails is polled again; only the task's own cancellation ends the wait.
        if (failure && platform::isCancellation(failure))
            co_await platform::throwIfCancelled();
        if (current) {
            if (const auto* ack = current->ack(requestId))
                co_return *ack;
        }
        co_await sleeper.sleep(pollEvery);
    }
    co_return std::nullopt;
}

} // namespace zentrova::kit
