#include "kit/API/RequestCoalescer.hpp"

#include "kit/Wire/PeltoTransferStats.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace zentrova::kit {

namespace asio = boost::asio;
using platform::Async;

namespace {

bool isCancelled(asio::cancellation_state state) {
    return state.cancelled() != asio::cancellation_type::none;
}

/// Held by a fetch's own task: when the task goes unfinished (its executor's context ended), the
/// fetch ends with CancellationError instead of leaving its waiters waiting.
class Unfinished {
public:
    explicit Unfinished(RequestCoalescer::SharedFetch fetch)
        : fetch_(std::move(fetch)) {}
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    ~Unfinished() {
        // A fetch that ended has its result: no error is made for it, only to be refused.
        if (!fetch_.isFinished())
            fetch_.fail(std::make_exception_ptr(platform::CancellationError()));
    }

private:
    RequestCoalescer::SharedFetch fetch_;
};

/// The body of a fetch's own task: run the operation, drop the table entry, hand out the result.
Async<void> runFetch(std::weak_ptr<RequestCoalescer> coalescer, std::string key, std::uint64_t id,
                     RequestCoalescer::SharedFetch fetch, Async<FetchedResponse> operation) {
    Unfinished unfinished(fetch);
    std::optional<FetchedResponse> value;
    std::exception_ptr failure;
    try {
        value = co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto c = coalescer.lock())
        c->remove(key, id);
    if (failure)
        fetch.fail(failure);
    else
        fetch.resolve(std::move(*value));
}

/// An operation called only once its fetch starts.
Async<FetchedResponse> runOperation(RequestCoalescer::Operation operation) {
    co_return co_await operation();
}

} // namespace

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
    SharedFetch fetch;
    auto id = nextID_++;
    // Stored as it is: an entry made empty first would make a fetch of its own only to drop it.
    if (join)
        inflight_.insert_or_assign(key, Entry{id, fetch});
    return {std::move(fetch), id};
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
    co_return co_await fetch(std::move(key), join, runOperation(std::move(operation)));
}

Async<FetchedResponse> RequestCoalescer::fetch(std::string key, bool join, Async<FetchedResponse> operation) {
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
    // A finished fetch hands over its result even to a cancelled waiter; this caller's copy goes with
    // the wait, so the last waiter takes the answer without a copy.
    co_return co_await std::move(registration.fetch).result();
}

} // namespace zentrova::kit
