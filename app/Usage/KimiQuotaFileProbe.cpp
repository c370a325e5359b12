// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/KimiQuotaFileProbe.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

#include <set>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// The pointer leads into `object` and must not outlive it. A key holding JSON null still gives a
// pointer.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<kit::UsageDate> isoDate(const Json* value) {
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return kit::UsageSnapshotCodec::parseDate(value->get_ref<const std::string&>());
}

// Every observation starts here, failures included, so each one says that credits are reported.
UsageQuotaObservation base() {
    UsageQuotaObservation observation;
    observation.reportsCredits = true;
    return observation;
}

UsageQuotaObservation failure(const char* reason) {
    auto observation = base();
    observation.reason = reason;
    return observation;
}

// Only these exact lengths are known: 300 minutes are five hours, 10080 are seven days, 43200 are
// thirty days. A window of any other length is dropped by observation().
std::optional<const char*> windowName(std::int64_t minutes) {
    switch (minutes) {
    case 300:
        return "five_hour";
    case 10080:
        return "seven_day";
    case 43200:
        return "monthly";
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::int64_t> KimiQuotaFileProbe::integer(const Json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return json::wholeNumber(*value);
}

std::optional<double> KimiQuotaFileProbe::number(const Json* value) {
    if (value == nullptr)
        return std::nullopt;
    return json::finiteNumber(*value);
}

std::optional<kit::UsageCredits> KimiQuotaFileProbe::credits(const Json* value) {
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    // The balance decides whether there are credits at all; an unusable currency or reset date
    // only leaves its own field unset.
    const auto balance = number(member(*value, "balance"));
    if (!balance)
        return std::nullopt;
    kit::UsageCredits out;
    out.hasCredits = true;
    out.balance = *balance;
    if (auto currency = json::tolerantString(*value, "currency");
        currency && (*currency == "CNY" || *currency == "USD"))
        out.currency = *currency;
    out.resetsAt = isoDate(member(*value, "resetsAt"));
    return out;
}

UsageQuotaObservation KimiQuotaFileProbe::observation(std::string_view data, kit::UsageDate now) {
    const auto document = json::tryParse(data);
    if (!document || !document->is_object())
        return failure(parseFailure);
    // An absent or non-numeric version is an empty optional, which differs from 1 and so fails as
    // well.
    if (integer(member(*document, "version")) != std::optional<std::int64_t>(1))
        return failure(parseFailure);
    const auto observedAt = isoDate(member(*document, "observedAt"));
    std::optional<std::string> planType = json::tolerantString(*document, "planType");
    if (planType && planType->empty())
        planType.reset();

    auto result = base();
    // Set before the checks of date and windows, so that the balance survives when either of them
    // ends the method early.
    result.credits = credits(member(*document, "credits"));
    if (!observedAt)
        return result;
    const Json* windows = member(*document, "windows");
    if (windows != nullptr && !windows->is_array()) {
        result.reason = parseFailure;
        return result;
    }
    // Stays unset, not false, for a fresh observation. Up to 300 seconds ahead of `now` and up to
    // six hours behind it are accepted: at 12:00, a file from 05:59 is stale and one from 06:00 is
    // not.
    std::optional<bool> stale;
    if (*observedAt - now > std::chrono::seconds(300) || now - *observedAt > std::chrono::seconds(21'600))
        stale = true;
    if (windows == nullptr)
        return result;
    std::set<std::string> seen;
    // An element that fails a check is skipped alone; the others still count.
    for (const auto& element : *windows) {
        if (!element.is_object())
            continue;
        const auto minutes = integer(member(element, "windowMinutes"));
        const auto name = minutes ? windowName(*minutes) : std::nullopt;
        if (!name)
            continue;
        const auto used = number(member(element, "usedPercent"));
        if (!used || *used < 0 || *used > 100)
            continue;
        std::string id = std::string("kimi.") + *name;
        // Checked after the percentage, so a broken entry does not take the id: of two five-hour
        // windows, the first one with a usable value is kept.
        if (!seen.insert(id).second)
            continue;
        kit::UsageQuotaWindow window;
        window.id = std::move(id);
        window.usedPercent = *used;
        window.windowMinutes = *minutes;
        window.resetsAt = isoDate(member(element, "resetsAt"));
        window.planType = planType;
        window.observedAt = observedAt;
        kit::UsageSource source;
        source.kind = kit::UsageSourceKind::officialHelper;
        source.via = "kimi-helper";
        window.source = source;
        window.stale = stale;
        result.windows.push_back(std::move(window));
    }
    return result;
}

platform::Async<UsageQuotaObservation> KimiQuotaFileProbe::observe(AdapterEnvironment env) const {
    const std::string path = quotaDirectory(env) + "/kimi.json";
    // A missing file means the quota is not offered, while a file that exists but cannot be read
    // is reported as a parse failure.
    if (!env.fileSystem->exists(path))
        co_return failure(notOffered);
    const auto bytes = env.fileSystem->readHead(path, fileLimit);
    if (!bytes)
        co_return failure(parseFailure);
    co_return observation(*bytes, env.now);
}

} // namespace zentrova::app
