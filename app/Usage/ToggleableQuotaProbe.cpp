// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/ToggleableQuotaProbe.hpp"

namespace zentrova::app {

platform::Async<UsageQuotaObservation> ToggleableQuotaProbe::observe(AdapterEnvironment env) const {
    if (isEnabled_())
        co_return co_await base_->observe(std::move(env));
    UsageQuotaObservation observation;
    observation.reason = disabledReason;
    co_return observation;
}

} // namespace zentrova::app
