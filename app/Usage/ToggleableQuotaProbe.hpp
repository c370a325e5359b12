#pragma once
// A quota probe the user can switch off: while the switch reads off, the observation is empty with
// the reason "source-disabled" and the wrapped probe is not called.

#include "app/Usage/UsageQuotaProbe.hpp"

#include <functional>
#include <memory>

namespace zentrova::app {

class ToggleableQuotaProbe final : public UsageQuotaProbe {
public:
    static constexpr const char* disabledReason = "source-disabled";

    /// `isEnabled` is read at every call, from any thread.
    ToggleableQuotaProbe(std::shared_ptr<const UsageQuotaProbe> base, std::function<bool()> isEnabled)
        : base_(std::move(base))
        , isEnabled_(std::move(isEnabled)) {}

    std::string agentID() const override { return base_->agentID(); }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override { return base_->roots(env); }
    platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override;

    const UsageQuotaProbe& base() const { return *base_; }

private:
    std::shared_ptr<const UsageQuotaProbe> base_;
    std::function<bool()> isEnabled_;
};

} // namespace zentrova::app
