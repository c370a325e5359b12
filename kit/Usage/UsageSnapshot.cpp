#include "kit/Usage/UsageSnapshot.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

namespace {

Json number(double value, std::string_view key) {
    if (!std::isfinite(value))
        throw JsonError(JsonError::Code::invalidValue, std::string(key), "not a finite number");
    return value;
}

Json date(UsageSnapshot::Date value) {
    return UsageSnapshotCodec::formatDate(value);
}

UsageSnapshot::Date requiredDate(const Json& object, std::string_view key) {
    auto text = json::requiredString(object, key);
    auto parsed = UsageSnapshotCodec::parseDate(text);
    if (!parsed)
        throw JsonError(JsonError::Code::invalidValue, std::string(key), "Invalid date " + text);
    return *parsed;
}

std::optional<UsageSnapshot::Date> optionalDate(const Json& object, std::string_view key) {
    if (!json::optionalString(object, key))
        return std::nullopt;
    return requiredDate(object, key);
}

const Json& requiredArray(const Json& object, std::string_view key) {
    const auto& value = json::requiredMember(object, key);
    if (!value.is_array())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "not an array");
    return value;
}

Json encode(const UsageSnapshot::Totals& t) {
    return Json{{"periodStart", t.periodStart},
                {"inputTokens", t.inputTokens},
                {"outputTokens", t.outputTokens},
                {"cacheCreationTokens", t.cacheCreationTokens},
                {"cacheReadTokens", t.cacheReadTokens},
                {"totalTokens", t.totalTokens},
                {"estimatedCostUSD", number(t.estimatedCostUSD, "estimatedCostUSD")}};
}

UsageSnapshot::Totals decodeTotals(const Json& j) {
    json::requireObject(j, "totals");
    return {json::requiredString(j, "periodStart"),     json::requiredInt(j, "inputTokens"),
            json::requiredInt(j, "outputTokens"),       json::requiredInt(j, "cacheCreationTokens"),
            json::requiredInt(j, "cacheReadTokens"),    json::requiredInt(j, "totalTokens"),
            json::requiredDouble(j, "estimatedCostUSD")};
}

Json encode(const UsageSnapshot::ActivityBlock& b) {
    Json j = {{"startAt", date(b.startAt)},
              {"endAt", date(b.endAt)},
              {"totalTokens", b.totalTokens},
              {"estimatedCostUSD", number(b.estimatedCostUSD, "estimatedCostUSD")},
              {"isLocalEstimate", b.isLocalEstimate}};
    if (b.lastActivityAt)
        j["lastActivityAt"] = date(*b.lastActivityAt);
    if (b.tokensPerMinute)
        j["tokensPerMinute"] = number(*b.tokensPerMinute, "tokensPerMinute");
    if (b.remainingMinutes)
        j["remainingMinutes"] = *b.remainingMinutes;
    if (b.projectedTokens)
        j["projectedTokens"] = *b.projectedTokens;
    if (b.projectedCostUSD)
        j["projectedCostUSD"] = number(*b.projectedCostUSD, "projectedCostUSD");
    return j;
}

UsageSnapshot::ActivityBlock decodeBlock(const Json& j) {
    json::requireObject(j, "activeBlock");
    return {requiredDate(j, "startAt"),
            requiredDate(j, "endAt"),
            optionalDate(j, "lastActivityAt"),
            json::requiredInt(j, "totalTokens"),
            json::requiredDouble(j, "estimatedCostUSD"),
            json::optionalDouble(j, "tokensPerMinute"),
            json::optionalInt(j, "remainingMinutes"),
            json::optionalInt(j, "projectedTokens"),
            json::optionalDouble(j, "projectedCostUSD"),
            json::requiredBool(j, "isLocalEstimate")};
}

Json encode(const UsageSnapshot::Session& s) {
    Json j = {{"ref", s.ref},
              {"projectRef", s.projectRef},
              {"lastActivityAt", date(s.lastActivityAt)},
              {"totalTokens", s.totalTokens},
              {"estimatedCostUSD", number(s.estimatedCostUSD, "estimatedCostUSD")}};
    if (s.projectName)
        j["projectName"] = *s.projectName;
    if (s.managedByPelto)
        j["managedByPelto"] = *s.managedByPelto;
    return j;
}

UsageSnapshot::Session decodeSession(const Json& j) {
    json::requireObject(j, "session");
    return {json::requiredString(j, "ref"),         json::requiredString(j, "projectRef"),
            json::optionalString(j, "projectName"), requiredDate(j, "lastActivityAt"),
            json::requiredInt(j, "totalTokens"),    json::requiredDouble(j, "estimatedCostUSD"),
            json::optionalBool(j, "managedByPelto")};
}

} // namespace

std::string UsageSnapshot::key(std::string_view machineId) {
    return std::string(keyPrefix) + std::string(machineId);
}

std::optional<std::string> UsageSnapshot::machineIdFromKey(std::string_view key) {
    if (key.size() <= keyPrefix.size() || !key.starts_with(keyPrefix))
        return std::nullopt;
    return std::string(key.substr(keyPrefix.size()));
}

bool UsageSnapshot::isStale(Date now, std::chrono::duration<double> after) const {
    return std::chrono::duration<double>(now - collectedAt) > after;
}

void to_json(Json& j, const UsageSnapshot& v) {
    Json collector = {{"name", v.collector.name}, {"pricingMode", v.collector.pricingMode}};
    if (v.collector.version)
        collector["version"] = *v.collector.version;
    Json daily = Json::array();
    for (const auto& totals : v.daily)
        daily.push_back(encode(totals));
    Json sessions = Json::array();
    for (const auto& session : v.recentSessions)
        sessions.push_back(encode(session));
    j = Json{{"schemaVersion", v.schemaVersion},
             {"machineId", v.machineId},
             {"collectedAt", date(v.collectedAt)},
             {"collector", std::move(collector)},
             {"today", encode(v.today)},
             {"week", encode(v.week)},
             {"daily", std::move(daily)},
             {"unpricedModels", v.unpricedModels},
             {"recentSessions", std::move(sessions)}};
    if (v.activeBlock)
        j["activeBlock"] = encode(*v.activeBlock);
}

void from_json(const Json& j, UsageSnapshot& v) {
    json::requireObject(j, "usage snapshot");
    UsageSnapshot out;
    out.schemaVersion = json::requiredInt(j, "schemaVersion");
    out.machineId = json::requiredString(j, "machineId");
    out.collectedAt = requiredDate(j, "collectedAt");
    const auto& collector = json::requiredMember(j, "collector");
    json::requireObject(collector, "collector");
    out.collector = {json::requiredString(collector, "name"), json::optionalString(collector, "version"),
                     json::requiredString(collector, "pricingMode")};
    out.today = decodeTotals(json::requiredMember(j, "today"));
    out.week = decodeTotals(json::requiredMember(j, "week"));
    for (const auto& totals : requiredArray(j, "daily"))
        out.daily.push_back(decodeTotals(totals));
    for (const auto& model : requiredArray(j, "unpricedModels")) {
        if (!model.is_string())
            throw JsonError(JsonError::Code::wrongType, "unpricedModels", "not a string");
        out.unpricedModels.push_back(model.get<std::string>());
    }
    if (auto it = j.find("activeBlock"); it != j.end() && !it->is_null())
        out.activeBlock = decodeBlock(*it);
    for (const auto& session : requiredArray(j, "recentSessions"))
        out.recentSessions.push_back(decodeSession(session));
    v = std::move(out);
}

} // namespace zentrova::kit
