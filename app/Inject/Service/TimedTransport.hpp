#pragma once
// The key-value transport of one inject pass: every call goes to the wrapped transport unchanged and
// is counted and timed in the pass's TickCallTimings, whether it returns or fails. No time-out, retry
// or cache.

#include "app/Inject/Service/TickCallTimings.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"

#include <memory>

namespace zentrova::platform {
class Clock;
}

namespace zentrova::app {

class TimedTransport final : public kit::UsageKeyValueTransport {
public:
    /// `clock` (its monotonic time) times the calls and must outlive the transport.
    TimedTransport(std::shared_ptr<const kit::UsageKeyValueTransport> inner,
                   std::shared_ptr<TickCallTimings> timings, const platform::Clock& clock);

    platform::Async<std::optional<kit::KeyValueEntry>> get(std::string key) const override;
    platform::Async<std::vector<kit::KeyValueEntry>> list(std::string prefix, int limit) const override;
    platform::Async<kit::KeyValuePutResult> put(std::string key, std::string value,
                                                std::int64_t expectedVersion) const override;
    platform::Async<kit::KeyValuePutResult> remove(std::string key,
                                                   std::int64_t expectedVersion) const override;

    const std::shared_ptr<TickCallTimings>& timings() const { return timings_; }

private:
    std::int64_t elapsedMs(std::chrono::steady_clock::time_point start) const;
    /// Makes the inner call with `call` and records its time, whether it returns or fails; the time
    /// runs from when the result is awaited, as the call starts then.
    template <typename T, typename Call>
    platform::Async<T> timed(Call call) const;

    std::shared_ptr<const kit::UsageKeyValueTransport> inner_;
    std::shared_ptr<TickCallTimings> timings_;
    const platform::Clock& clock_;
};

} // namespace zentrova::app
