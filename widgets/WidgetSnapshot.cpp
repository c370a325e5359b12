/*
 * Converts the whole widget record and its nested parts to JSON and back, builds scheduled items
 * for display, and compares snapshots without their build time. The templates at the top carry the
 * list and optional-record handling, so each type supplies only its own encode and decode and the
 * snapshot calls down through them. A decoding error in a nested record isn't caught here, so it
 * ends the decoding of everything around it.
 */
#include "widgets/WidgetSnapshot.hpp"

#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "widgets/WidgetSnapshotPrivacy.hpp"
#include "widgets/WidgetText.hpp"

namespace zentrova::widgets {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

namespace {

// A required list whose elements all decode; one bad element fails the list.
template <typename T>
std::vector<T> widgetStrictList(const Json& object, std::string_view key) {
    // Requires the key to be present and to hold an array, so a null or an object in its place is
    // refused before any element is read.
    const auto& list = json::requiredMember(object, key);
    if (!list.is_array())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "not an array");
    std::vector<T> out;
    out.reserve(list.size());
    // A throw from one element discards the elements already decoded, so callers don't see a
    // partial list.
    for (const auto& element : list)
        out.push_back(T::decode(element));
    return out;
}

// The same for a list that may be missing or null (then empty).
template <typename T>
std::vector<T> widgetOptionalList(const Json& object, std::string_view key) {
    // Only a missing key or null counts as empty. A value of another type still goes on to the
    // strict reader and throws, so damaged data isn't mistaken for no data.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    return widgetStrictList<T>(object, key);
}

// Tells an absent record from a broken one: missing or null gives no value, while anything else
// must decode fully or throw.
template <typename T>
std::optional<T> widgetOptionalRecord(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return T::decode(*found);
}

template <typename T>
Json widgetEncodeList(const std::vector<T>& items) {
    // Starting from an explicit array makes an empty vector come out as an empty array, which
    // widgetStrictList accepts when the list is read back.
    Json list = Json::array();
    for (const auto& item : items)
        list.push_back(item.encode());
    return list;
}

} // namespace

Json WidgetAgentStatus::encode() const {
    return Json{
        {"id", id}, {"name", name}, {"installed", installed}, {"waiting", waiting}, {"running", running}};
}

WidgetAgentStatus WidgetAgentStatus::decode(const Json& object) {
    json::requireObject(object, "widget agent");
    return {json::requiredString(object, "id"), json::requiredString(object, "name"),
            json::requiredBool(object, "installed"), json::requiredInt(object, "waiting"),
            json::requiredInt(object, "running")};
}

Json WidgetComputer::encode() const {
    return Json{{"id", id},           {"name", name},       {"isOnline", isOnline},
                {"waiting", waiting}, {"running", running}, {"agents", widgetEncodeList(agents)}};
}

// The agents key is required even for a computer without agents, where it holds an empty array.
WidgetComputer WidgetComputer::decode(const Json& object) {
    json::requireObject(object, "widget computer");
    return {json::requiredString(object, "id"),     json::requiredString(object, "name"),
            json::requiredBool(object, "isOnline"), json::requiredInt(object, "waiting"),
            json::requiredInt(object, "running"),   widgetStrictList<WidgetAgentStatus>(object, "agents")};
}

// Only the optional figures may be left out. The lower-bound flag and the two agent counts are
// written each time, because decode requires them.
Json WidgetUsageSummary::encode() const {
    Json out{{"isLowerBound", isLowerBound},
             {"agentsWithData", agentsWithData},
             {"agentsExpected", agentsExpected}};
    if (todayTokens)
        out["todayTokens"] = *todayTokens;
    if (todayCostUSD)
        out["todayCostUSD"] = *todayCostUSD;
    if (pricesAsOf)
        out["pricesAsOf"] = *pricesAsOf;
    // An absent daily list leaves the key out, while a present but empty one is written as an
    // empty array, so the two stay distinct after a round trip.
    if (daily)
        out["daily"] = widgetEncodeList(*daily);
    return out;
}

WidgetUsageSummary WidgetUsageSummary::decode(const Json& object) {
    json::requireObject(object, "widget usage");
    WidgetUsageSummary usage;
    usage.todayTokens = json::optionalInt(object, "todayTokens");
    usage.todayCostUSD = json::optionalDouble(object, "todayCostUSD");
    usage.isLowerBound = json::requiredBool(object, "isLowerBound");
    usage.pricesAsOf = json::optionalString(object, "pricesAsOf");
    usage.agentsWithData = json::requiredInt(object, "agentsWithData");
    usage.agentsExpected = json::requiredInt(object, "agentsExpected");
    // Checked by hand because widgetOptionalList would turn a missing list into an empty one, and
    // this field keeps the two apart.
    const auto found = object.find("daily");
    if (found != object.end() && !found->is_null())
        usage.daily = widgetStrictList<WidgetDayTokens>(object, "daily");
    return usage;
}

WidgetScheduledItem WidgetScheduledItem::make(std::string id, std::optional<std::string> agent,
                                              const std::optional<std::string>& label, WidgetTime fireAt,
                                              bool repeats) {
    return {std::move(id), std::move(agent),
            WidgetSnapshotPrivacy::sanitizedLabel(label, WidgetSnapshotPrivacy::maxLabelLength), fireAt,
            repeats};
}

// Derives the stored agent and the label from one normalised id. With agentID " Foo ", an id
// syncAgent doesn't know, and repeat text "daily", the key becomes "foo", the label "foo · daily"
// and the agent "foo".
WidgetScheduledItem WidgetScheduledItem::scheduled(std::string id, const std::optional<std::string>& agentID,
                                                   std::string_view repeatText, bool isOneShot,
                                                   WidgetTime fireAt) {
    std::string key;
    std::string base;
    if (agentID) {
        // Trimming and lower-casing come before the lookup, so spacing and case don't affect which
        // agent is found, and the same normalised key is what gets stored.
        key = platform::text::lowercased(trimmedText(*agentID));
        const auto kind = kit::syncAgent(key);
        // An agent without a known kind is shown by its normalised id, so the item still decodes
        // and displays without an entry for it.
        base = kind ? kit::AgentCapabilities::displayName(*kind) : key;
    } else {
        base = kit::KitResources::tr("提醒");
    }
    const auto repeat = trimmedText(repeatText);
    // The separator is added only with a repeat text, so a blank one leaves the base name alone.
    auto text = repeat.empty() ? base : base + " \u00B7 " + repeat;
    std::optional<std::string> agent;
    // Without an agentID, or with one that trims to nothing, the key is empty and the item carries
    // no agent rather than an empty string.
    if (!key.empty())
        agent = key;
    // Passing the joined text through make applies the length limit to name and repeat text
    // together, not to each part.
    return make(std::move(id), std::move(agent), text, fireAt, !isOneShot);
}

Json WidgetScheduledItem::encode() const {
    Json out{{"id", id}, {"fireAt", watch::WatchDate::format(fireAt)}, {"repeats", repeats}};
    if (agent)
        out["agent"] = *agent;
    if (label)
        out["label"] = *label;
    return out;
}

WidgetScheduledItem WidgetScheduledItem::decode(const Json& object) {
    json::requireObject(object, "widget scheduled item");
    return {json::requiredString(object, "id"), json::optionalString(object, "agent"),
            json::optionalString(object, "label"), watch::WatchDate::required(object, "fireAt"),
            json::requiredBool(object, "repeats")};
}

bool WidgetSnapshot::hasSameContent(const WidgetSnapshot& other) const {
    // Both sides get the same default time, then the defaulted comparison runs over every field,
    // so a field added to the struct takes part without a change here. Each call copies both
    // snapshots in full.
    return withGeneratedAt({}) == other.withGeneratedAt({});
}

WidgetSnapshot WidgetSnapshot::withGeneratedAt(WidgetTime time) const {
    auto copy = *this;
    copy.generatedAt = time;
    return copy;
}

Json WidgetSnapshot::encode() const {
    // Approvals and sessions are written even when empty, although decode also accepts a record
    // without them.
    Json out{{"schemaVersion", schemaVersion},
             {"generatedAt", watch::WatchDate::format(generatedAt)},
             {"computersOnline", computersOnline},
             {"computersTotal", computersTotal},
             {"waitingCount", waitingCount},
             {"runningCount", runningCount},
             {"computers", widgetEncodeList(computers)},
             {"approvals", widgetEncodeList(approvals)},
             {"sessions", widgetEncodeList(sessions)}};
    if (usage)
        out["usage"] = usage->encode();
    if (nextScheduled)
        out["nextScheduled"] = nextScheduled->encode();
    return out;
}

WidgetSnapshot WidgetSnapshot::decode(const Json& object) {
    json::requireObject(object, "widget snapshot");
    // Fields are filled in a local object that is returned only at the end, so a throw leaves the
    // caller with no half-read snapshot.
    WidgetSnapshot snapshot;
    snapshot.schemaVersion = json::requiredInt(object, "schemaVersion");
    snapshot.generatedAt = watch::WatchDate::required(object, "generatedAt");
    // The four counts are taken as stored; they aren't recomputed from the lists or checked
    // against them.
    snapshot.computersOnline = json::requiredInt(object, "computersOnline");
    snapshot.computersTotal = json::requiredInt(object, "computersTotal");
    snapshot.waitingCount = json::requiredInt(object, "waitingCount");
    snapshot.runningCount = json::requiredInt(object, "runningCount");
    // The computers list must be present, unlike approvals and sessions below, which become empty
    // when their keys are missing or null.
    snapshot.computers = widgetStrictList<WidgetComputer>(object, "computers");
    snapshot.usage = widgetOptionalRecord<WidgetUsageSummary>(object, "usage");
    snapshot.nextScheduled = widgetOptionalRecord<WidgetScheduledItem>(object, "nextScheduled");
    snapshot.approvals = widgetOptionalList<WidgetApprovalItem>(object, "approvals");
    snapshot.sessions = widgetOptionalList<WidgetSessionItem>(object, "sessions");
    return snapshot;
}

} // namespace zentrova::widgets
