#pragma once
// Wakes whatever shows a session's inject status when the relay reports that the status changed:
// listeners subscribe per session and get content-free signals. Each subscription buffers at most one
// signal, so signals that arrive while the listener is busy collapse into one. Signals are sent after
// the hub's lock is released, so a listener that ends its stream in reaction cannot deadlock against
// a notification in progress. Streams end only from the listener's side (letting go of the stream);
// the hub never finishes one.

#include "platform/runtime/Async.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::kit {

class TerminalStatusPushHub {
    struct Subscription;
    struct Registry;

public:
    class Stream {
    public:
        Stream(Stream&&) noexcept = default;
        Stream& operator=(Stream&&) noexcept;
        /// Ends the subscription: the hub forgets it (and the session, once its last one is gone).
        ~Stream();

        /// Waits for the next signal (returns at once when one is pending). Throws CancellationError
        /// when the awaiting task is cancelled; the stream stays usable.
        platform::Async<void> next();
        /// A signal is waiting to be taken.
        bool hasPending() const;

    private:
        friend class TerminalStatusPushHub;
        Stream(std::shared_ptr<Subscription> subscription, std::weak_ptr<Registry> registry,
               std::string sessionId, std::string id);
        void end();

        std::shared_ptr<Subscription> subscription_;
        std::weak_ptr<Registry> registry_;
        std::string sessionId_;
        std::string id_;
    };

    TerminalStatusPushHub();
    TerminalStatusPushHub(const TerminalStatusPushHub&) = delete;
    TerminalStatusPushHub& operator=(const TerminalStatusPushHub&) = delete;

    Stream subscribe(const std::string& sessionId);
    /// Signals every subscriber of each listed session (a session listed twice is signalled twice).
    void notify(const std::vector<std::string>& sessionIds);
    void notifyAll();
    /// Live subscriptions over all sessions.
    std::size_t subscriptionCount() const;

private:
    static void signal(const std::vector<std::shared_ptr<Subscription>>& targets);
    std::shared_ptr<Registry> registry_;
};

} // namespace zentrova::kit
