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

struct AsyncGate::State {
    struct Waiting {
        Ticket ticket;
        OneShotEvent admitted; // set when the gate passes to it, or when it is turned away
    };
    std::mutex mutex;
    Ticket next = 1;
    std::optional<Ticket> owner;
    std::deque<Waiting> queue;
};

namespace {

/// Passes the gate from `ticket` to the first waiter, or frees it.
void passOn(AsyncGate::State& state, Ticket ticket) {
    std::optional<OneShotEvent> admitted;
    {
        std::lock_guard lock(state.mutex);
        if (state.owner != ticket)
            return;
        if (state.queue.empty()) {
            state.owner.reset();
            return;
        }
        state.owner = state.queue.front().ticket;
        admitted = state.queue.front().admitted;
        state.queue.pop_front();
    }
    admitted->set();
}

/// A waiter that goes without taking the gate: cancelled, turned away, or its coroutine destroyed
/// with its context. It leaves the queue, or, when the gate reached it meanwhile, passes it on.
void leave(AsyncGate::State& state, Ticket ticket) {
    {
        std::lock_guard lock(state.mutex);
        if (state.owner != ticket) {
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
    const bool cancelled = cancellation.cancelled() != asio::cancellation_type::none;
    Ticket ticket = 0;
    OneShotEvent admitted;
    {
        std::lock_guard lock(state->mutex);
        ticket = state->next++;
        if (!state->owner) {
            state->owner = ticket;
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
        if (isCancellation(failure))
            throw CancellationError();
        std::rethrow_exception(failure);
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->owner == ticket) {
            seat.take();
            co_return ticket;
        }
    }
    throw CancellationError(); // turned away
}

} // namespace

AsyncGate::AsyncGate()
    : state_(std::make_shared<State>()) {}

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

std::optional<Ticket> AsyncGate::owner() const {
    std::lock_guard lock(state_->mutex);
    return state_->owner;
}

std::vector<Ticket> AsyncGate::waiting() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Ticket> tickets;
    for (const auto& w : state_->queue)
        tickets.push_back(w.ticket);
    return tickets;
}

} // namespace zentrova::platform
