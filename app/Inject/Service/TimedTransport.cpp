// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TimedTransport.hpp"

#include "platform/runtime/Clock.hpp"

namespace zentrova::app {

using platform::Async;

TimedTransport::TimedTransport(std::shared_ptr<const kit::UsageKeyValueTransport> inner,
                               std::shared_ptr<TickCallTimings> timings, const platform::Clock* clock)
    : inner_(std::move(inner))
    , timings_(std::move(timings))
    , clock_(clock ? clock : &platform::SystemClock::shared()) {}

std::int64_t TimedTransport::elapsedMs(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonicNow() - start).count();
}

Async<std::optional<kit::KeyValueEntry>> TimedTransport::get(std::string key) const {
    const auto start = clock_->monotonicNow();
    try {
        auto call = inner_->get(std::move(key));
        auto result = co_await std::move(call);
        timings_->record(elapsedMs(start));
        co_return result;
    } catch (...) {
        timings_->record(elapsedMs(start));
        throw;
    }
}

Async<std::vector<kit::KeyValueEntry>> TimedTransport::list(std::string prefix, int limit) const {
    const auto start = clock_->monotonicNow();
    try {
        auto call = inner_->list(std::move(prefix), limit);
        auto result = co_await std::move(call);
        timings_->record(elapsedMs(start));
        co_return result;
    } catch (...) {
        timings_->record(elapsedMs(start));
        throw;
    }
}

Async<kit::KeyValuePutResult> TimedTransport::put(std::string key, std::string value,
                                                  std::int64_t expectedVersion) const {
    const auto start = clock_->monotonicNow();
    try {
        auto call = inner_->put(std::move(key), std::move(value), expectedVersion);
        auto result = co_await std::move(call);
        timings_->record(elapsedMs(start));
        co_return result;
    } catch (...) {
        timings_->record(elapsedMs(start));
        throw;
    }
}

Async<kit::KeyValuePutResult> TimedTransport::remove(std::string key, std::int64_t expectedVersion) const {
    const auto start = clock_->monotonicNow();
    try {
        auto call = inner_->remove(std::move(key), expectedVersion);
        auto result = co_await std::move(call);
        timings_->record(elapsedMs(start));
        co_return result;
    } catch (...) {
        timings_->record(elapsedMs(start));
        throw;
    }
}

} // namespace zentrova::app
