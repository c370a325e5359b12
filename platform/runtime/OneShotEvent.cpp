#include "platform/runtime/OneShotEvent.hpp"

#include "platform/runtime/IntrusiveList.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {

class WaiterRegistry;

/// One suspended coroutine. It completes once: woken by the event, ended by its task's
/// cancellation, or dropped with its executor's context. Whichever comes first takes the handler
/// under `mutex`, and everything that touches the executor (the post, the executor's last copy)
/// happens under that lock before the waiter leaves its context's registry, so a context that is
/// ending waits for a completion in progress and never sees one after it has gone.
struct Waiter {
    std::mutex mutex;
    bool done = false;
    boost::system::error_code result; // what a completion that came before the handler was stored said
    MoveOnlyFunction<void(boost::system::error_code)> handler;
    Executor executor;                  // the coroutine's executor, work tracked; empty once done
    WaiterRegistry* registry = nullptr; // its context's registry while listed there
    std::weak_ptr<OneShotEvent::State> event;

    // Under the registry's lock: its place in the registry's list, which keeps it alive for a
    // context that ends meanwhile.
    IntrusiveListLinks<Waiter> listed;
    // Under the event's lock: its place among the event's waiters until it is woken or leaves.
    IntrusiveListLinks<Waiter> waiting;
};

/// The waiters whose coroutines run in one execution context. When the context shuts down (a main
/// queue or an io_context being destroyed), its waiters are dropped: their handlers, which own the
/// coroutines, are destroyed while the context still stands, and the event forgets them.
class WaiterRegistry final : public asio::execution_context::service,
                             public ClosableIntrusiveList<Waiter, &Waiter::listed> {
public:
    static inline asio::execution_context::id id;

    explicit WaiterRegistry(asio::execution_context& context)
        : asio::execution_context::service(context) {}

private:
    void shutdown() override;
};

} // namespace

struct OneShotEvent::State {
    std::mutex mutex;
    bool set = false;
    IntrusiveList<Waiter, &Waiter::waiting> waiters; // suspended and not yet woken
};

namespace {

void unlist(const std::shared_ptr<Waiter>& waiter) {
    auto event = waiter->event.lock();
    if (!event)
        return;
    std::shared_ptr<Waiter> listing; // let go after the lock
    std::lock_guard lock(event->mutex);
    listing = event->waiters.remove(*waiter);
}

/// Wakes (`ec` clear) or cancels the waiter unless it has completed already; any thread.
void complete(const std::shared_ptr<Waiter>& waiter, boost::system::error_code ec) {
    std::shared_ptr<Waiter> listing; // let go after the lock
    {
        std::lock_guard lock(waiter->mutex);
        if (waiter->done)
            return;
        waiter->done = true;
        waiter->result = ec;
        if (waiter->handler) {
            asio::post(waiter->executor,
                       [handler = std::move(waiter->handler), ec]() mutable { handler(ec); });
            waiter->handler = {};
        }
        waiter->executor = Executor();
        if (waiter->registry != nullptr) {
            listing = waiter->registry->remove(*waiter);
            waiter->registry = nullptr;
        }
    }
    if (ec)
        unlist(waiter);
}

/// Drops a waiter whose context is shutting down; on the thread that shuts it down.
void abandon(const std::shared_ptr<Waiter>& waiter) {
    MoveOnlyFunction<void(boost::system::error_code)> handler;
    Executor executor;
    {
        std::lock_guard lock(waiter->mutex);
        waiter->registry = nullptr;
        if (waiter->done)
            return;
        waiter->done = true;
        waiter->result = asio::error::operation_aborted;
        handler = std::move(waiter->handler);
        executor = std::move(waiter->executor);
        waiter->executor = Executor();
    }
    unlist(waiter);
    // Both go here, while the context still stands: the handler owns the coroutine, whose frames
    // asio unwinds through the executor, and an executor's last copy may release a strand of the
    // context's services.
    handler = {};
    executor = Executor();
}

void WaiterRegistry::shutdown() {
    while (auto waiter = closeAndPopFront())
        abandon(waiter);
}

/// Starts a wait: the handler is stored in a waiter known to the executor's context, then the
/// waiter is listed in the event, or woken at once when the event was set meanwhile.
struct WaitInitiation {
    std::shared_ptr<OneShotEvent::State> event;
    Executor executor;

    template <typename Handler>
    void operator()(Handler handler) {
        // Locals only: once the waiter can be completed from another thread, the coroutine may resume
        // and end, taking this initiation (which lives in its frame) with it.
        auto state = event;
        auto waiter = std::make_shared<Waiter>();
        waiter->event = state;
        auto slot = asio::get_associated_cancellation_slot(handler);
        Executor target = asio::prefer(asio::get_associated_executor(handler, executor),
                                       asio::execution::outstanding_work.tracked);
        // Before the handler is reachable from another thread; a cancellation that comes before it is
        // stored is answered below.
        if (slot.is_connected())
            slot.assign(
                [waiter](asio::cancellation_type) { complete(waiter, asio::error::operation_aborted); });
        {
            std::lock_guard lock(waiter->mutex);
            auto& registry = asio::use_service<WaiterRegistry>(asio::query(target, asio::execution::context));
            const boost::system::error_code early =
                waiter->done ? waiter->result : boost::system::error_code(asio::error::operation_aborted);
            if (waiter->done || !registry.add(waiter)) {
                waiter->done = true;
                asio::post(target, [handler = std::move(handler), early]() mutable { handler(early); });
                return;
            }
            waiter->registry = &registry;
            waiter->executor = target;
            waiter->handler = [handler = std::move(handler), slot](boost::system::error_code ec) mutable {
                if (slot.is_connected())
                    slot.clear();
                handler(ec);
            };
        }
        target = Executor();
        bool alreadySet = false;
        {
            std::lock_guard lock(state->mutex);
            alreadySet = state->set;
            if (!alreadySet)
                state->waiters.pushBack(waiter);
        }
        if (alreadySet) {
            complete(waiter, {});
            return;
        }
        // A cancellation that came after the handler was stored unlisted the waiter before it was
        // listed: take it off again.
        bool completed = false;
        {
            std::lock_guard lock(waiter->mutex);
            completed = waiter->done;
        }
        if (completed)
            unlist(waiter);
    }
};

/// A plain function, so that no lambda temporary lives inside a co_await expression (g++ 12
/// destroys such temporaries twice).
template <typename Token>
auto waitUntilSet(std::shared_ptr<OneShotEvent::State> event, Executor executor, Token token) {
    return asio::async_initiate<Token, void(boost::system::error_code)>(
        WaitInitiation{std::move(event), std::move(executor)}, token);
}

/// The event is held by the coroutine, so an event dropped meanwhile stays valid for its waiters.
Async<void> waitFor(std::shared_ptr<OneShotEvent::State> state) {
    {
        std::lock_guard lock(state->mutex);
        if (state->set)
            co_return;
    }
    // A task cancelled before it waits ends here, unless it has chosen to go on despite its
    // cancellation (throw_if_cancelled(false)): then it waits like any other.
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none &&
        co_await asio::this_coro::throw_if_cancelled())
        throw CancellationError();
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    bool aborted = false;
    try {
        co_await waitUntilSet(state, executor, asio::redirect_error(asio::use_awaitable, ec));
    } catch (const boost::system::system_error& error) {
        // A cancellation that comes between the check above and the wait ends the co_await itself.
        if (error.code() != asio::error::operation_aborted)
            throw;
        aborted = true;
    }
    if (aborted || ec)
        throw CancellationError();
}

} // namespace

OneShotEvent::OneShotEvent()
    : state_(std::make_shared<State>()) {}

bool OneShotEvent::set() const {
    std::lock_guard lock(state_->mutex);
    if (state_->set)
        return false;
    state_->set = true;
    // Woken under the event's lock, so that a waiter that leaves meanwhile finds its place either
    // still listed or gone. A wake takes only the waiter's lock, never the event's.
    while (auto waiter = state_->waiters.popFront())
        complete(waiter, {});
    return true;
}

bool OneShotEvent::isSet() const {
    std::lock_guard lock(state_->mutex);
    return state_->set;
}

Async<void> OneShotEvent::wait() const {
    return waitFor(state_);
}

} // namespace zentrova::platform
