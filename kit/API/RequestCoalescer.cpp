#include "kit/API/RequestCoalescer.hpp"

#include "kit/API/PeltoTransferStats.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentrova::kit {

namespace asio = boost::asio;
using platform::Async;

std::uint64_t SharedFetch::nextWaiterID() {
    std::lock_guard lock(mutex_);
    return nextWaiter_++;
}

std::optional<SharedFetch::Result> SharedFetch::resultOrAdd(std::uint64_t waiter, Resume resume) {
    std::lock_guard lock(mutex_);
    if (result_)
        return result_;
    waiters_.emplace(waiter, std::move(resume));
    return std::nullopt;
}

bool SharedFetch::cancelWaiter(std::uint64_t waiter) {
    Resume resume;
    {
        std::lock_guard lock(mutex_);
        auto it = waiters_.find(waiter);
        if (it == waiters_.end())
            return false;
        resume = std::move(it->second);
        waiters_.erase(it);
    }
    resume(std::make_exception_ptr(platform::CancellationError()));
    return true;
}

void SharedFetch::finish(Result result) {
    std::map<std::uint64_t, Resume> taken;
    {
        std::lock_guard lock(mutex_);
        result_ = result;
        taken.swap(waiters_);
    }
    for (auto& [id, resume] : taken)
        resume(result);
}

namespace {

struct WaitInitiation {
    std::shared_ptr<SharedFetch> fetch;
    std::uint64_t waiter;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto work =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // The handler is resumed exactly once, on its own executor, by whichever path takes it first.
        auto shared = std::make_shared<platform::MoveOnlyFunction<void(std::exception_ptr, FetchedResponse)>>(
            [h = std::move(handler), work, slot](std::exception_ptr e, FetchedResponse r) mutable {
                asio::post(work, [h = std::move(h), e, r = std::move(r), slot]() mutable {
                    slot.clear();
                    h(e, std::move(r));
                });
            });
        auto resume = [shared](SharedFetch::Result result) {
            if (auto* value = std::get_if<FetchedResponse>(&result))
                (*shared)(nullptr, *value);
            else
                (*shared)(std::get<std::exception_ptr>(result), {});
        };
        if (auto ready = fetch->resultOrAdd(waiter, resume)) {
            resume(*ready);
            return;
        }
        if (slot.is_connected()) {
            std::weak_ptr<SharedFetch> weak = fetch;
            auto id = waiter;
            slot.assign([weak, id](asio::cancellation_type) {
                if (auto f = weak.lock())
                    f->cancelWaiter(id);
            });
        }
    }
};

template <typename Token>
auto waitForResult(std::shared_ptr<SharedFetch> fetch, std::uint64_t waiter, Token token) {
    return asio::async_initiate<Token, void(std::exception_ptr, FetchedResponse)>(
        WaitInitiation{std::move(fetch), waiter}, token);
}

bool isCancelled(asio::cancellation_state state) {
    return state.cancelled() != asio::cancellation_type::none;
}

/// The body of a fetch's own task: run the operation, drop the table entry, hand out the result.
Async<void> runFetch(std::weak_ptr<RequestCoalescer> coalescer, std::string key, std::uint64_t id,
                     std::shared_ptr<SharedFetch> fetch, RequestCoalescer::Operation operation) {
    SharedFetch::Result result;
    try {
        result = co_await operation();
    } catch (...) {
        result = std::current_exception();
    }
    if (auto c = coalescer.lock())
        c->remove(key, id);
    fetch->finish(std::move(result));
}

} // namespace

Async<FetchedResponse> SharedFetch::wait() {
    // A finished fetch hands over its result even to a cancelled waiter.
    {
        std::lock_guard lock(mutex_);
        if (result_) {
            if (auto* value = std::get_if<FetchedResponse>(&*result_))
                co_return *value;
            std::rethrow_exception(std::get<std::exception_ptr>(*result_));
        }
    }
    if (isCancelled(co_await asio::this_coro::cancellation_state))
        throw platform::CancellationError();
    auto self = shared_from_this();
    co_return co_await waitForResult(self, nextWaiterID(), asio::use_awaitable);
}

std::shared_ptr<RequestCoalescer> RequestCoalescer::shared() {
    static std::shared_ptr<RequestCoalescer> instance = make();
    return instance;
}

std::shared_ptr<RequestCoalescer> RequestCoalescer::make() {
    return std::shared_ptr<RequestCoalescer>(new RequestCoalescer());
}

RequestCoalescer::Registration RequestCoalescer::registerKey(const std::string& key, bool join) {
    std::lock_guard lock(mutex_);
    if (join) {
        if (auto it = inflight_.find(key); it != inflight_.end()) {
            PeltoTransferStats::shared().addCoalescedHit();
            return {it->second.shared, std::nullopt};
        }
    }
    auto fetch = std::make_shared<SharedFetch>();
    auto id = nextID_++;
    if (join)
        inflight_[key] = Entry{id, fetch};
    return {fetch, id};
}

void RequestCoalescer::remove(const std::string& key, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (auto it = inflight_.find(key); it != inflight_.end() && it->second.id == id)
        inflight_.erase(it);
}

void RequestCoalescer::removeAll() {
    std::lock_guard lock(mutex_);
    inflight_.clear();
}

std::size_t RequestCoalescer::inflightCount() const {
    std::lock_guard lock(mutex_);
    return inflight_.size();
}

Async<FetchedResponse> RequestCoalescer::fetch(std::string key, bool join, Operation operation) {
    if (isCancelled(co_await asio::this_coro::cancellation_state))
        throw platform::CancellationError();
    auto registration = registerKey(key, join);
    if (registration.id) {
        // A task of its own on the caller's executor: cancelling this caller does not cancel the
        // fetch, and the answer needs no hop to another thread.
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor,
                       runFetch(weak_from_this(), std::move(key), *registration.id, registration.fetch,
                                std::move(operation)),
                       asio::detached);
    }
    co_return co_await registration.fetch->wait();
}

} // namespace zentrova::kit
