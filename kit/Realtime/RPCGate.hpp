#pragma once
// Lets one remote call of a realtime client be in flight at a time; later calls wait and are served
// strictly in arrival order. Ownership passes straight from the releasing call to the next waiter, so
// a newly arriving call can never overtake one that waits. Safe from any thread.

#include "platform/runtime/Async.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class PendingResult;

class RPCGate {
public:
    RPCGate();
    RPCGate(const RPCGate&) = delete;
    RPCGate& operator=(const RPCGate&) = delete;
    ~RPCGate();

    /// A new call id that owns the gate; without suspending when the gate is free. Throws
    /// CancellationError when the calling task is cancelled before it gets the gate (it then owns
    /// nothing and has left the queue).
    platform::Async<std::string> acquire();
    /// Gives the gate up when `id` owns it, to the first waiter if there is one; otherwise nothing.
    void release(const std::string& id);
    /// Withdraws the waiting caller `id` with CancellationError; the owner never changes.
    void drop(const std::string& id);
    /// Fails every waiting caller with CancellationError, in queue order; the owner keeps the gate.
    void cancelAll();

    std::optional<std::string> owner() const;
    std::vector<std::string> queuedIDs() const;

    /// A random version-4 UUID in upper-case canonical form.
    static std::string newID();

private:
    struct Waiter {
        std::string id;
        std::shared_ptr<PendingResult> continuation;
    };
    struct State {
        std::mutex mutex;
        std::optional<std::string> owner;
        std::deque<Waiter> queue;
    };
    static void dropIn(const std::shared_ptr<State>& state, const std::string& id);
    std::shared_ptr<State> state_;
};

} // namespace zentrova::kit
