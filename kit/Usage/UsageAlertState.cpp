/*
 * Reads and writes the alert memory as a JSON object with two maps keyed by window identity and a
 * list of cost keys. Decoding fills a local state and returns it only after each member has
 * passed, so a throw leaves no half-read result. Dates go through a pair of helpers that shift
 * between the clock's 1970 epoch and the 2001 epoch of the JSON; the two must stay inverse to each
 * other.
 */
#include "kit/Usage/UsageAlertState.hpp"

#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

namespace {

/// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceEpoch = 978307200;

UsageDate dateFromReference(double seconds, const std::string& key) {
    // The range is checked before the cast, because converting a double that does not fit the
    // clock's integer ticks is undefined. An input of 0 becomes 978307200.
    const double unix = seconds + referenceEpoch;
    // The clock holds about ±292 years around 1970; anything further is no date of ours.
    if (!std::isfinite(unix) || std::fabs(unix) > 9.0e9)
        throw JsonError(JsonError::Code::invalidValue, key, "date out of range");
    return UsageDate(std::chrono::duration_cast<UsageDate::duration>(std::chrono::duration<double>(unix)));
}

double referenceSeconds(UsageDate date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - referenceEpoch;
}

const Json& requiredObject(const Json& object, std::string_view key) {
    const Json& member = json::requiredMember(object, key);
    if (!member.is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "expected an object");
    return member;
}

} // namespace

UsageAlertState UsageAlertState::decode(const Json& j) {
    json::requireObject(j, "usage alert state");
    UsageAlertState state;
    for (const auto& [identity, value] : requiredObject(j, "quotaHighest").items()) {
        auto level = json::wholeNumber(value);
        if (!level)
            throw JsonError(JsonError::Code::wrongType, "quotaHighest", "expected an integer");
        state.quotaHighest[identity] = *level;
    }
    for (const auto& [identity, value] : requiredObject(j, "quotaExpiry").items()) {
        auto seconds = json::finiteNumber(value);
        // A value that is not a JSON number is refused even if finiteNumber gives a result for it.
        if (!value.is_number() || !seconds)
            throw JsonError(JsonError::Code::wrongType, "quotaExpiry", "expected a date");
        state.quotaExpiry[identity] = dateFromReference(*seconds, "quotaExpiry");
    }
    state.costKeys = json::requiredStrings(j, "costKeys");
    return state;
}

Json UsageAlertState::encode() const {
    Json highest = Json::object();
    for (const auto& [identity, level] : quotaHighest)
        highest[identity] = level;
    Json expiry = Json::object();
    for (const auto& [identity, date] : quotaExpiry)
        expiry[identity] = referenceSeconds(date);
    return Json{{"quotaHighest", highest}, {"quotaExpiry", expiry}, {"costKeys", costKeys}};
}

} // namespace zentrova::kit
