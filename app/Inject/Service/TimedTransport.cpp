// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TimedTransport.hpp"

#include "platform/runtime/Clock.hpp"

namespace zentrova::app {

using platform::Async;

TimedTransport::TimedTransport(std::shared_ptr<const kit::UsageKeyValueTransport> inner,
                               std::shared_ptr<TickCallTimings> timings, const platform::Clock& clock)
    : inner_(std::move(inner))
    , timings_(std::move(timings))
    , clock_(clock) {}

std::int64_t TimedTransport::elapsedMs(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - start).count();
}

template <typename T, typename Call>
Async<T> TimedTransport::timed(Call call) const {
    const auto start = clock_.monotonicNow();
    try {
        auto pending = call();
        auto result = co_await std::move(pending);
        timings_->record(elapsedMs(start));
        co_return result;
    } catch (...) {
        timings_->record(elapsedMs(start));
        throw;
    }
}

Async<std::optional<kit::KeyValueEntry>> TimedTransport::get(std::string key) const {
    return timed<std::optional<kit::KeyValueEntry>>(
        [this, key = std::move(key)]() mutable { return inner_->get(std::move(key)); });
}

Async<std::vector<kit::KeyValueEntry>> TimedTransport::list(std::string prefix, int limit) const {
    return timed<std::vector<kit::KeyValueEntry>>([this, prefix = std::move(prefix), limit]() mutable {
        return inner_->list(std::move(prefix), limit);
    });
}

Async<kit::KeyValuePutResult> TimedTransport::put(std::string key, std::string value,
                                                  std::int64_t expectedVersion) const {
    return timed<kit::KeyValuePutResult>(
        [this, key = std::move(key), value = std::move(value), expectedVersion]() mutable {
            return inner_->put(std::move(key), std::move(value), expectedVersion);
        });
}

Async<kit::KeyValuePutResult> TimedTransport::remove(std::string key, std::int64_t expectedVersion) const {
    return timed<kit::KeyValuePutResult>([this, key = std::move(key), expectedVersion]() mutable {
        return inner_->remove(std::move(key), expectedVersion);
    });
}

} // namespace zentrova::app
