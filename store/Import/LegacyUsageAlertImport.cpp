/*
 * Reads loosely typed defaults values into alert settings and hands them, with the marks of alerts
 * already fired, to the budget service. valueOf finds a value, booleanOf and limitOf turn it into
 * something usable or nothing, and settings fills the gaps with defaults. run does this inside the
 * lambda it gives LegacyImport::run: settings first, and only if the service has none, then the
 * marks, which are imported either way.
 */
#include "store/Import/LegacyUsageAlertImport.hpp"

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageAlertState.hpp"
#include "platform/Json.hpp"
#include "store/Usage/UsageBudgetService.hpp"

#include <chrono>
#include <cmath>

namespace zentrova::store {

namespace {

// The pointer refers into the map and is valid only while `values` lives; null means the key is
// absent.
const platform::DefaultsValue* valueOf(const LegacyImport::Values& values, std::string_view key) {
    const auto found = values.find(std::string(key));
    return found == values.end() ? nullptr : &found->second;
}

/// A stored boolean, or a stored number 0 or 1.
std::optional<bool> booleanOf(const platform::DefaultsValue* value) {
    if (!value)
        return std::nullopt;
    if (const auto* flag = value->asBool())
        return *flag;
    // Other numbers are not taken as true: a stored 2 gives nothing, and the caller's default
    // applies.
    if (const auto* integer = value->asInt(); integer && (*integer == 0 || *integer == 1))
        return *integer == 1;
    if (const auto* real = value->asDouble(); real && (*real == 0 || *real == 1))
        return *real == 1;
    return std::nullopt;
}

/// Any stored number (a boolean reads as 0 or 1), kept only when finite and above 0.
std::optional<double> limitOf(const platform::DefaultsValue* value) {
    if (!value)
        return std::nullopt;
    double number = 0;
    if (const auto* flag = value->asBool())
        number = *flag ? 1 : 0;
    else if (const auto* integer = value->asInt())
        number = static_cast<double>(*integer);
    else if (const auto* real = value->asDouble())
        number = *real;
    else
        return std::nullopt;
    // Zero and below mean no limit. A stored false therefore sets none, while a stored true
    // becomes a limit of 1.
    if (!std::isfinite(number) || number <= 0)
        return std::nullopt;
    return number;
}

} // namespace

kit::UsageAlertSettings LegacyUsageAlertImport::settings(const LegacyImport::Values& values) {
    kit::UsageAlertSettings settings;
    settings.quotaEnabled = booleanOf(valueOf(values, quotaEnabledKey)).value_or(true);
    settings.dailyCostEnabled = booleanOf(valueOf(values, dailyCostEnabledKey)).value_or(false);
    settings.dailyCostTotalUSD = limitOf(valueOf(values, dailyCostTotalKey));
    if (const auto* agents = valueOf(values, dailyCostAgentKey); agents && agents->asDictionary()) {
        // Entries are judged one by one, so an invalid agent id or an unusable limit drops that
        // agent alone.
        for (const auto& [agentID, value] : *agents->asDictionary()) {
            if (!kit::UsageAgentID::isValid(agentID))
                continue;
            if (const auto limit = limitOf(&value))
                settings.dailyCostAgentUSD.emplace(agentID, *limit);
        }
    }
    return settings;
}

std::pair<LegacyImport::Outcome, LegacyUsageAlertImport::Report> LegacyUsageAlertImport::run(
    db::KXDB& database, const std::string& machineID, platform::DefaultsStore& defaults,
    const std::optional<std::filesystem::path>& backupDirectory, const LegacyImport::Clock& now) {
    Report report;
    std::vector<std::string> keys(sourceKeys.begin(), sourceKeys.end());
    auto outcome =
        LegacyImport::run(std::string(importName), keys, {}, {}, database, defaults, backupDirectory, now,
                          [&](db::KXDB& db, const LegacyImport::Values& values) {
                              // Cleared on entry because the report outlives the lambda and is
                              // returned by run.
                              report = {};
                              const UsageBudgetService service(db, machineID, domain::AppCalendar::current());
                              const kit::UsageDate present{std::chrono::milliseconds(now())};
                              // Settings already in the database win; settingsImported then stays
                              // false, and the marks below are still handled.
                              if (!service.settings()) {
                                  service.save(settings(values), present);
                                  report.settingsImported = true;
                              }
                              const auto* state = valueOf(values, stateKey);
                              // This return, like the ones below, leaves only the lambda. The
                              // settings saved above are kept, and the step ends normally rather
                              // than as a failure.
                              if (!state || !state->asData())
                                  return;
                              const auto& bytes = *state->asData();
                              const auto json = platform::json::tryParse(std::string_view(
                                  reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                              if (!json)
                                  return;
                              std::optional<kit::UsageAlertState> marks;
                              // Only JsonError is swallowed. Errors from the service call below
                              // are outside this block and reach the framework, so a failed write
                              // is not mistaken for unreadable marks.
                              try {
                                  marks = kit::UsageAlertState::decode(*json);
                              } catch (const platform::JsonError&) {
                                  return; // unreadable marks are dropped
                              }
                              report.marksImported = service.importLegacyState(*marks, present);
                          });
    return {std::move(outcome), report};
}

} // namespace zentrova::store
