#pragma once
// Makes overlapping identical relay GETs share one network fetch: the first caller starts the fetch
// in a task of its own, later callers with the same key wait for the same result, and every waiter
// receives the same answer or the same failure. A waiter that is cancelled leaves at once without
// disturbing the fetch or the other waiters; a waiter whose queue ends is never touched again (the
// fetch is a `platform::SharedTask`).

#include "kit/API/FetchedResponse.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/SharedTask.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::kit {

class RequestCoalescer : public std::enable_shared_from_this<RequestCoalescer> {
public:
    /// One fetch in flight and the callers waiting for it.
    using SharedFetch = platform::SharedTask<FetchedResponse>;
    struct Registration {
        SharedFetch fetch;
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
    /// first, and waits for the shared result (CancellationError when this caller is cancelled first;
    /// a finished fetch still hands over its result). A fetch whose task ends unfinished, with the
    /// starting caller's queue, ends with CancellationError for every waiter.
    platform::Async<FetchedResponse> fetch(std::string key, bool join, Operation operation);
    /// The same with the operation made already: it is run only when this caller is the first, and
    /// dropped unstarted otherwise.
    platform::Async<FetchedResponse> fetch(std::string key, bool join,
                                           platform::Async<FetchedResponse> operation);
    /// Drops the entry of `key` when it still belongs to the fetch `id`.
    void remove(const std::string& key, std::uint64_t id);
    /// Forgets every fetch in flight (they still run and serve their waiters).
    void removeAll();
    std::size_t inflightCount() const;

private:
    RequestCoalescer() = default;
    struct Entry {
        std::uint64_t id;
        SharedFetch shared;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> inflight_;
    std::uint64_t nextID_ = 1;
};

} // namespace zentrova::kit
