#pragma once
// Makes overlapping identical relay GETs share one network fetch: the first caller starts the fetch
// in a task of its own, later callers with the same key wait for the same result, and every waiter
// receives the same answer or the same failure. A waiter that is cancelled leaves at once without
// disturbing the fetch or the other waiters.

#include "kit/API/FetchedResponse.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace zentrova::kit {

/// One fetch in flight and the callers waiting for it.
class SharedFetch : public std::enable_shared_from_this<SharedFetch> {
public:
    using Result = std::variant<FetchedResponse, std::exception_ptr>;
    using Resume = std::function<void(Result)>;

    /// The fetch's answer, or its failure; CancellationError when the waiting task is cancelled
    /// first (a finished fetch still hands over its result).
    platform::Async<FetchedResponse> wait();
    /// Stores the result and resumes every waiter with it; later waits return it at once.
    void finish(Result result);

    // For the waiting operation.
    std::optional<Result> resultOrAdd(std::uint64_t waiter, Resume resume);
    /// Removes a waiter; true when it was still waiting (its resume is then called with cancellation).
    bool cancelWaiter(std::uint64_t waiter);
    std::uint64_t nextWaiterID();

private:
    std::mutex mutex_;
    std::optional<Result> result_;
    std::map<std::uint64_t, Resume> waiters_;
    std::uint64_t nextWaiter_ = 1;
};

class RequestCoalescer : public std::enable_shared_from_this<RequestCoalescer> {
public:
    struct Registration {
        std::shared_ptr<SharedFetch> fetch;
        /// Set when the caller must start the fetch itself.
        std::optional<std::uint64_t> id;
    };
    using Operation = std::function<platform::Async<FetchedResponse>()>;

    static std::shared_ptr<RequestCoalescer> shared();
    static std::shared_ptr<RequestCoalescer> make();

    /// Joins the fetch in flight under `key` when `join` is set and there is one (counted as a
    /// coalesced hit), else makes a new fetch, stored under `key` only when `join` is set.
    Registration registerKey(const std::string& key, bool join);
    /// Registers, starts the fetch with `operation` in a task of its own when this caller is the
    /// first, and waits for the shared result.
    platform::Async<FetchedResponse> fetch(std::string key, bool join, Operation operation);
    /// Drops the entry of `key` when it still belongs to the fetch `id`.
    void remove(const std::string& key, std::uint64_t id);
    /// Forgets every fetch in flight (they still run and serve their waiters).
    void removeAll();
    std::size_t inflightCount() const;

private:
    RequestCoalescer() = default;
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<SharedFetch> shared;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> inflight_;
    std::uint64_t nextID_ = 1;
};

} // namespace zentrova::kit
