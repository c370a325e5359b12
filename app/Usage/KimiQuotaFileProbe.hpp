#pragma once
// Kimi Code's five-hour, seven-day and monthly windows and its credit balance, from the "kimi.json"
// that a quota helper writes into ~/.zentrova/quota (always under the home; no override).

#include "app/Usage/UsageQuotaProbe.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

class KimiQuotaFileProbe final : public UsageQuotaProbe {
public:
    static constexpr std::int64_t fileLimit = 65'536;
    static constexpr const char* notOffered = "not-offered";
    static constexpr const char* parseFailure = "parse-failure";

    explicit KimiQuotaFileProbe(std::string agentID = "kimi")
        : agentID_(std::move(agentID)) {}

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override {
        return {quotaDirectory(env)};
    }
    platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override;

    static std::string quotaDirectory(const AdapterEnvironment& env) { return env.home + "/.zentrova/quota"; }
    /// The observation of a quota file's bytes; windows only with a valid "observedAt".
    static UsageQuotaObservation observation(std::string_view data, kit::UsageDate now);
    /// An object with a numeric "balance"; currency kept only when "CNY" or "USD".
    static std::optional<kit::UsageCredits> credits(const platform::Json* value);
    /// A finite whole number within 64 bits (1 and 1.0 alike), not a Boolean.
    static std::optional<std::int64_t> integer(const platform::Json* value);
    /// A finite number, not a Boolean.
    static std::optional<double> number(const platform::Json* value);

private:
    std::string agentID_;
};

} // namespace zentrova::app
