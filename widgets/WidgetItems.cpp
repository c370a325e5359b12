/*
 * Builds approval and session items from raw values, turns items into JSON and back, and chooses
 * what a widget shows from a snapshot. The make functions send display text through the privacy
 * sanitiser, and encode and decode mirror each other key by key, sharing one wire table for each
 * enum. The selection functions take a snapshot pointer that may be null and hand out copies, so
 * their results stay valid after the snapshot is gone.
 */
#include "widgets/WidgetItems.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "widgets/WidgetSnapshot.hpp"
#include "widgets/WidgetSnapshotPrivacy.hpp"

#include <algorithm>

namespace zentrova::widgets {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

namespace {

constexpr std::size_t widgetTitleLimit = 40;
constexpr std::size_t widgetLastLineLimit = 80;

// The sanitiser yields no value when nothing showable is left, and the translated fallback then
// takes its place. The limit applies only to the sanitised text; the fallback is returned at its
// full length.
std::string widgetLabelOr(std::string_view text, std::size_t limit, std::string_view fallbackKey) {
    auto label = WidgetSnapshotPrivacy::sanitizedLabel(std::string(text), limit);
    return label ? std::move(*label) : kit::KitResources::tr(fallbackKey);
}

// Reads the enum's wire name and looks it up in the table that encode writes from, so both
// directions agree. An unlisted name throws with the key and the offending text instead of falling
// back to a default, which would hide a changed format.
template <typename Enum, typename Table>
Enum widgetEnumMember(const Json& object, std::string_view key, const Table& table) {
    const auto text = json::requiredString(object, key);
    const auto value = table.parse(text);
    if (!value)
        throw JsonError(JsonError::Code::invalidValue, std::string(key), "unknown value " + text);
    return *value;
}

} // namespace

// Eight widget states fold into seven statuses: both waiting states become needsYou, so the widget
// state can't be recovered from the result.
domain::ConversationStatus conversationStatus(WidgetSessionState state) {
    using domain::ConversationStatus;
    // There is no default label, so a compiler with switch warnings enabled can point out an
    // enumerator added without a case here.
    switch (state) {
    case WidgetSessionState::waitingApproval:
    case WidgetSessionState::awaitingInput:
        return ConversationStatus::needsYou;
    case WidgetSessionState::working:
        return ConversationStatus::running;
    case WidgetSessionState::idle:
        return ConversationStatus::idle;
    case WidgetSessionState::ended:
        return ConversationStatus::done;
    case WidgetSessionState::failed:
        return ConversationStatus::failed;
    case WidgetSessionState::offline:
        return ConversationStatus::offline;
    case WidgetSessionState::possiblyStuck:
        return ConversationStatus::possiblyStuck;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return ConversationStatus::idle;
}

WidgetApprovalItem WidgetApprovalItem::make(std::string id, std::string sessionID, std::string_view title,
                                            std::string agent, std::string agentName,
                                            std::string_view summary, WidgetApprovalRisk risk,
                                            WidgetTime createdAt) {
    // The braces fill the struct by position and six of its fields are strings, so reordering
    // members in the header would silently swap values here and in decode.
    return {std::move(id),
            std::move(sessionID),
            widgetLabelOr(title, widgetTitleLimit, "未命名会话"),
            std::move(agent),
            std::move(agentName),
            widgetLabelOr(summary, widgetTitleLimit, "需要你确认"),
            risk,
            watch::WatchDate::wholeSeconds(createdAt)};
}

Json WidgetApprovalItem::encode() const {
    return Json{{"id", id},
                {"sessionID", sessionID},
                {"title", title},
                {"agent", agent},
                {"agentName", agentName},
                {"summary", summary},
                {"risk", std::string(widgetApprovalRiskWire.name(risk))},
                {"createdAt", watch::WatchDate::format(createdAt)}};
}

WidgetApprovalItem WidgetApprovalItem::decode(const Json& object) {
    json::requireObject(object, "widget approval");
    // A braced list is evaluated left to right, so when several keys are bad the exception comes
    // from the first one in this order.
    return {json::requiredString(object, "id"),
            json::requiredString(object, "sessionID"),
            json::requiredString(object, "title"),
            json::requiredString(object, "agent"),
            json::requiredString(object, "agentName"),
            json::requiredString(object, "summary"),
            widgetEnumMember<WidgetApprovalRisk>(object, "risk", widgetApprovalRiskWire),
            watch::WatchDate::required(object, "createdAt")};
}

WidgetSessionItem WidgetSessionItem::make(std::string id, std::string_view title, std::string agent,
                                          std::string agentName, WidgetSessionState state,
                                          std::string currentStep, const std::optional<std::string>& lastLine,
                                          std::optional<std::string> machineID, WidgetTime updatedAt) {
    // Title and lastLine use the same sanitiser but differ when nothing is left: the title gets a
    // fallback, while lastLine stays absent. The current step and the agent name are stored as
    // passed.
    return {std::move(id),
            widgetLabelOr(title, widgetTitleLimit, "未命名会话"),
            std::move(agent),
            std::move(agentName),
            state,
            std::move(currentStep),
            WidgetSnapshotPrivacy::sanitizedLabel(lastLine, widgetLastLineLimit),
            std::move(machineID),
            watch::WatchDate::wholeSeconds(updatedAt)};
}

Json WidgetSessionItem::encode() const {
    Json out{{"id", id},
             {"title", title},
             {"agent", agent},
             {"agentName", agentName},
             {"state", std::string(widgetSessionStateWire.name(state))},
             {"currentStep", currentStep},
             {"updatedAt", watch::WatchDate::format(updatedAt)}};
    // An absent value leaves its key out altogether, and decode reads both keys through the
    // optional getters.
    if (lastLine)
        out["lastLine"] = *lastLine;
    if (machineID)
        out["machineID"] = *machineID;
    return out;
}

WidgetSessionItem WidgetSessionItem::decode(const Json& object) {
    json::requireObject(object, "widget session");
    return {json::requiredString(object, "id"),
            json::requiredString(object, "title"),
            json::requiredString(object, "agent"),
            json::requiredString(object, "agentName"),
            widgetEnumMember<WidgetSessionState>(object, "state", widgetSessionStateWire),
            json::requiredString(object, "currentStep"),
            json::optionalString(object, "lastLine"),
            json::optionalString(object, "machineID"),
            watch::WatchDate::required(object, "updatedAt")};
}

Json WidgetDayTokens::encode() const {
    // Leaving out tokens keeps an unknown day apart from a day with zero usage, which is written
    // as 0.
    Json out{{"day", day}};
    if (tokens)
        out["tokens"] = *tokens;
    return out;
}

WidgetDayTokens WidgetDayTokens::decode(const Json& object) {
    json::requireObject(object, "widget day");
    return {json::requiredString(object, "day"), json::optionalInt(object, "tokens")};
}

std::vector<WidgetApprovalItem> WidgetApprovalRules::openItems(const WidgetSnapshot* snapshot) {
    if (snapshot == nullptr)
        return {};
    // The sort works on a copy, so the snapshot keeps its own order. Creation times 30, 10, 10
    // come out as 10, 10, 30, with the two equal items in their listed order.
    auto items = snapshot->approvals;
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    return items;
}

std::optional<WidgetApprovalItem> WidgetApprovalRules::firstOpen(const WidgetSnapshot* snapshot) {
    auto items = openItems(snapshot);
    // Calling front on an empty vector is undefined, so this check must come first; it also covers
    // a null snapshot, for which openItems returns an empty list.
    if (items.empty())
        return std::nullopt;
    // Moving is fine because the list is this function's own copy.
    return std::move(items.front());
}

std::optional<WidgetSessionItem> WidgetSessionChoice::resolve(const WidgetSnapshot* snapshot,
                                                              const std::optional<std::string>& selectedID) {
    if (snapshot == nullptr || snapshot->sessions.empty())
        return std::nullopt;
    const auto& sessions = snapshot->sessions;
    // A selected id that the snapshot no longer lists isn't an error: the search falls through to
    // the most recently updated session.
    if (selectedID) {
        const auto found = std::find_if(sessions.begin(), sessions.end(),
                                        [&](const auto& s) { return s.id == *selectedID; });
        if (found != sessions.end())
            return *found;
    }
    // The strict comparison keeps the earlier entry on a tie: update times 5, 9, 9 select the
    // second session. Starting from front relies on the empty check above.
    const auto* latest = &sessions.front();
    for (const auto& session : sessions)
        if (session.updatedAt > latest->updatedAt)
            latest = &session;
    return *latest;
}

} // namespace zentrova::widgets
