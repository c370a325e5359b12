#include "platform/runtime/AsyncGate.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <deque>
#include <mutex>

namespace zentrova::platform {

namespace asio = boost::asio;
using Ticket = AsyncGate::Ticket;
using LateCancellation = AsyncGate::LateCancellation;

struct AsyncGate::State {
    struct Waiting {
        Ticket ticket;
        OneShotEvent admitted; // set when the gate passes to it, or when it is turned away
    };
    State(std::size_t places, LateCancellation lateCancellation)
        : limit(std::max<std::size_t>(places, 1))
        , late(lateCancellation) {}

    const std::size_t limit;
    const LateCancellation late;
    std::mutex mutex;
    Ticket next = 1;
    std::vector<Ticket> owners; // oldest first
    bool paused = false;
    std::deque<Waiting> queue;

    bool owns(Ticket ticket) const { return std::find(owners.begin(), owners.end(), ticket) != owners.end(); }
    bool hasRoom() const { return !paused && owners.size() < limit; }
    /// Gives free places to the first waiters; the events to set once the lock is let go.
    std::vector<OneShotEvent> admitWaiters() {
        std::vector<OneShotEvent> admitted;
        while (hasRoom() && !queue.empty()) {
            owners.push_back(queue.front().ticket);
            admitted.push_back(queue.front().admitted);
            queue.pop_front();
        }
        return admitted;
    }
};

namespace {

void setAll(std::vector<OneShotEvent>& events) {
    for (auto& event : events)
        event.set();
}

/// Passes the place of `ticket` to the first waiter, or frees it.
void passOn(AsyncGate::State& state, Ticket ticket) {
    std::vector<OneShotEvent> admitted;
    {
        std::lock_guard lock(state.mutex);
        if (!state.owns(ticket))
            return;
        std::erase(state.owners, ticket);
        admitted = state.admitWaiters();
    }
    setAll(admitted);
}

/// A waiter that goes without taking the gate: cancelled, turned away, or its coroutine destroyed
/// with its context. It leaves the queue, or, when the gate reached it meanwhile, passes it on.
void leave(AsyncGate::State& state, Ticket ticket) {
    {
        std::lock_guard lock(state.mutex);
        if (!state.owns(ticket)) {
            std::erase_if(state.queue, [ticket](const auto& w) { return w.ticket == ticket; });
            return;
        }
    }
    passOn(state, ticket);
}

/// A waiter's place, held by its coroutine: whichever way the coroutine goes, unless it took the
/// gate, the place is given up.
class Seat {
public:
    Seat(std::shared_ptr<AsyncGate::State> state, Ticket ticket)
        : state_(std::move(state))
        , ticket_(ticket) {}
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    ~Seat() {
        if (!taken_)
            leave(*state_, ticket_);
    }
    void take() { taken_ = true; }

private:
    std::shared_ptr<AsyncGate::State> state_;
    Ticket ticket_;
    bool taken_ = false;
};

Async<Ticket> acquireOn(std::shared_ptr<AsyncGate::State> state) {
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    const bool cancelled = cancellation.cancelled() != asio::cancellation_type::none &&
                           co_await asio::this_coro::throw_if_cancelled();
    Ticket ticket = 0;
    OneShotEvent admitted;
    {
        std::lock_guard lock(state->mutex);
        ticket = state->next++;
        if (state->hasRoom() && state->queue.empty()) {
            state->owners.push_back(ticket);
            co_return ticket;
        }
        if (cancelled)
            throw CancellationError();
        state->queue.push_back({ticket, admitted});
    }
    Seat seat(state, ticket);
    std::exception_ptr failure;
    try {
        co_await admitted.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCancellation(failure))
            std::rethrow_exception(failure);
        if (state->late == LateCancellation::keepsPlace) {
            // The gate admitted the waiter before its cancellation reached the gate: the admission
            // stands.
            std::lock_guard lock(state->mutex);
            if (state->owns(ticket)) {
                seat.take();
                co_return ticket;
            }
        }
        throw CancellationError();
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->owns(ticket)) {
            seat.take();
            co_return ticket;
        }
    }
    throw CancellationError(); // turned away
}

} // namespace

AsyncGate::AsyncGate(std::size_t limit, LateCancellation late)
    : state_(std::make_shared<State>(limit, late)) {}

AsyncGate::~AsyncGate() {
    cancelWaiting();
}

Async<Ticket> AsyncGate::acquire() {
    return acquireOn(state_);
}

void AsyncGate::release(Ticket ticket) {
    passOn(*state_, ticket);
}

void AsyncGate::cancelWaiting() {
    std::deque<State::Waiting> waiting;
    {
        std::lock_guard lock(state_->mutex);
        waiting.swap(state_->queue);
    }
    for (auto& w : waiting)
        w.admitted.set();
}

void AsyncGate::setPaused(bool paused) {
    std::vector<OneShotEvent> admitted;
    {
        std::lock_guard lock(state_->mutex);
        state_->paused = paused;
        admitted = state_->admitWaiters();
    }
    setAll(admitted);
}

bool AsyncGate::isPaused() const {
    std::lock_guard lock(state_->mutex);
    return state_->paused;
}

std::size_t AsyncGate::limit() const {
    return state_->limit;
}

std::vector<Ticket> AsyncGate::owners() const {
    std::lock_guard lock(state_->mutex);
    return state_->owners;
}

std::optional<Ticket> AsyncGate::owner() const {
    std::lock_guard lock(state_->mutex);
    if (state_->owners.empty())
        return std::nullopt;
    return state_->owners.front();
}

std::vector<Ticket> AsyncGate::waiting() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Ticket> tickets;
    for (const auto& w : state_->queue)
        tickets.push_back(w.ticket);
    return tickets;
}

} // namespace zentrova::platform
