/*
 * Writes a usage snapshot as JSON, reads it back strictly, and answers questions about its key,
 * age and fresh tokens. to_json and from_json handle the top level and pass totals, block and
 * sessions to paired encode and decode helpers, which must agree on member names. Required members
 * are written unconditionally and optional ones only when set.
 */
#include "kit/Usage/UsageSnapshot.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

#include <array>
#include <limits>

namespace zentrova::kit {

using namespace usagejson;

namespace {

/// Strict, as the first format is: missing or null is nothing, anything but a readable date fails.
std::optional<UsageSnapshot::Date> optionalDate(const Json& object, std::string_view key) {
    // Called only to learn whether the member is there: the text is dropped, and requiredDate
    // reads the member again to parse it.
    if (!json::optionalString(object, key))
        return std::nullopt;
    return requiredDate(object, key);
}

// Returns a reference into `object`, which therefore has to outlive the loop that walks the array.
const Json& requiredArray(const Json& object, std::string_view key) {
    const auto& value = json::requiredMember(object, key);
    // Without this test a JSON object would be walked as well, since iterating one yields its
    // values. An empty array passes.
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
    // Five integers in a row fill the struct by position, so this order has to match the
    // declaration of Totals; a swap would compile and store one count as another.
    return {json::requiredString(j, "periodStart"),     json::requiredInt(j, "inputTokens"),
            json::requiredInt(j, "outputTokens"),       json::requiredInt(j, "cacheCreationTokens"),
            json::requiredInt(j, "cacheReadTokens"),    json::requiredInt(j, "totalTokens"),
            json::requiredDouble(j, "estimatedCostUSD")};
}

Json encode(const UsageSnapshot::ActivityBlock& b) {
    Json j = {{"startAt", dateText(b.startAt)},
              {"endAt", dateText(b.endAt)},
              {"totalTokens", b.totalTokens},
              {"estimatedCostUSD", number(b.estimatedCostUSD, "estimatedCostUSD")},
              {"isLocalEstimate", b.isLocalEstimate}};
    // An unset value leaves its member out instead of writing null; decodeBlock reads both as
    // nothing.
    if (b.lastActivityAt)
        j["lastActivityAt"] = dateText(*b.lastActivityAt);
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
    // Declaration order again, which is why isLocalEstimate comes last here although encode writes
    // it with the other required members.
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
              {"lastActivityAt", dateText(s.lastActivityAt)},
              {"totalTokens", s.totalTokens},
              {"estimatedCostUSD", number(s.estimatedCostUSD, "estimatedCostUSD")}};
    if (s.projectName)
        j["projectName"] = *s.projectName;
    // Left out when unset, so that "not known" does not come back as false.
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

std::int64_t UsageSnapshot::Totals::freshTokens() const {
    // The counts come from another computer: a sum past 64 bits stops at the limit instead of
    // wrapping around. The terms are added in an order whose first sum fits, so that one large count
    // and one negative count still add up exactly.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t a = inputTokens, b = outputTokens, c = cacheCreationTokens;
    // Each triple is one order of adding: the first two, then the third. With a = max, b = 1 and c
    // = -5, a + b overflows, but a + c gives max - 5 and adding b gives the exact max - 4.
    for (const auto& [x, y, z] : {std::array{a, b, c}, std::array{a, c, b}, std::array{b, c, a}}) {
        std::int64_t pair = 0;
        if (__builtin_add_overflow(x, y, &pair))
            continue;
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(pair, z, &sum))
            return sum;
        // The pair fitted and the third term pushed the sum out of range, so its sign tells which
        // limit was passed. No other order could help, as the true total lies outside 64 bits.
        return z > 0 ? max : min;
    }
    return a > 0 ? max : min; // every two of them overflow together: all three point the same way
}

std::string UsageSnapshot::key(std::string_view machineId) {
    return std::string(keyPrefix) + std::string(machineId);
}

std::optional<std::string> UsageSnapshot::machineIdFromKey(std::string_view key) {
    // The size test turns away the bare prefix, which would otherwise give an empty machine id.
    if (key.size() <= keyPrefix.size() || !key.starts_with(keyPrefix))
        return std::nullopt;
    return std::string(key.substr(keyPrefix.size()));
}

bool UsageSnapshot::isStale(Date now, std::chrono::duration<double> after) const {
    // The comparison is strict and keeps fractions of a second: with the default limit an age of
    // exactly 900 s is not stale, 900.5 s is. A snapshot collected after `now` has a negative age
    // and so is not stale under that default.
    return std::chrono::duration<double>(now - collectedAt) > after;
}

void to_json(Json& j, const UsageSnapshot& v) {
    Json collector = {{"name", v.collector.name}, {"pricingMode", v.collector.pricingMode}};
    if (v.collector.version)
        collector["version"] = *v.collector.version;
    // Started as an array on purpose: a default Json is null, and a snapshot without days would
    // then be refused by requiredArray on reading. The same holds for the sessions below.
    Json daily = Json::array();
    for (const auto& totals : v.daily)
        daily.push_back(encode(totals));
    Json sessions = Json::array();
    for (const auto& session : v.recentSessions)
        sessions.push_back(encode(session));
    j = Json{{"schemaVersion", v.schemaVersion},
             {"machineId", v.machineId},
             {"collectedAt", dateText(v.collectedAt)},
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
    // Everything is read into a local and moved to `v` as the last step, so an error halfway
    // leaves the caller's snapshot as it was.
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
        // One element that is not text fails the whole snapshot; it is not skipped.
        if (!model.is_string())
            throw JsonError(JsonError::Code::wrongType, "unpricedModels", "not a string");
        out.unpricedModels.push_back(model.get<std::string>());
    }
    // Missing and null both mean that no block is in progress. The end test has to come first, as
    // the end iterator must not be dereferenced.
    if (auto it = j.find("activeBlock"); it != j.end() && !it->is_null())
        out.activeBlock = decodeBlock(*it);
    for (const auto& session : requiredArray(j, "recentSessions"))
        out.recentSessions.push_back(decodeSession(session));
    v = std::move(out);
}

} // namespace zentrova::kit
