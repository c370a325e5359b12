/*
 * Builds, stores and summarises the watch's state document. decode() takes the JSON as it comes,
 * without limiting the lists or judging the schema version, so a caller checks isSupported()
 * itself. make(), restamped() and rendered() shorten the lists, and glance() reduces the snapshot
 * to counts and two short lines. Each of these returns a new value and leaves the snapshot it was
 * called on unchanged.
 */
#include "watchkit/WatchSnapshot.hpp"

#include "platform/Json.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

namespace {

// Cuts from the back, so list order decides what survives: 12 approvals with a limit of 10 lose
// the last two. A shorter list passes through unchanged.
template <typename T>
std::vector<T> capped(std::vector<T> list, std::size_t limit) {
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

// The key must be present even for an empty list. An exception from one element's decode leaves
// this function, so a list is read completely or not at all.
template <typename T>
std::vector<T> listFrom(const Json& object, std::string_view key) {
    const Json& array = json::requiredMember(object, key);
    if (!array.is_array())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "expected an array");
    std::vector<T> out;
    for (const auto& element : array)
        out.push_back(T::decode(element));
    return out;
}

} // namespace

// The counts are taken as given and not derived from the lists, so waitingCount may be 12 while
// only 10 approvals are kept. The values below fill the struct by position and must follow its
// field order; swapping two of the adjacent integer counts would still compile.
WatchSnapshot
WatchSnapshot::make(std::int64_t schemaVersion, WatchTime generatedAt, std::string scope,
                    std::int64_t computersOnline, std::int64_t computersTotal, std::int64_t waitingCount,
                    std::int64_t runningCount, std::vector<WatchComputerItem> computers,
                    std::vector<WatchApprovalItem> approvals, std::vector<WatchSessionItem> sessions,
                    std::optional<WatchVoiceTarget> voiceTarget,
                    std::optional<WatchVoicePreference> voicePreference, std::optional<std::string> source) {
    return {schemaVersion,
            generatedAt,
            std::move(scope),
            computersOnline,
            computersTotal,
            waitingCount,
            runningCount,
            capped(std::move(computers), maxComputers),
            capped(std::move(approvals), maxApprovals),
            capped(std::move(sessions), maxSessions),
            std::move(voiceTarget),
            std::move(voicePreference),
            std::move(source)};
}

// Returns a copy of the first match, so changing the result does not change the snapshot.
std::optional<WatchApprovalItem> WatchSnapshot::approval(std::string_view id) const {
    for (const auto& item : approvals)
        if (item.id() == id)
            return item;
    return std::nullopt;
}

// Going through make() is what applies the limits again, for example to a decoded snapshot with
// longer lists.
WatchSnapshot WatchSnapshot::restamped(WatchTime time) const {
    return make(schemaVersion, time, scope, computersOnline, computersTotal, waitingCount, runningCount,
                computers, approvals, sessions, voiceTarget, voicePreference, source);
}

WatchGlance WatchSnapshot::glance() const {
    std::optional<std::string> top;
    // The first approval alone supplies the top line, so the order of the list matters here too.
    if (!approvals.empty())
        top = approvals.front().agentName + " \u00B7 " + approvals.front().title;
    std::optional<std::string> defaultSession;
    // A voice target of another kind gives no default session.
    if (voiceTarget && voiceTarget->kind == WatchVoiceTarget::Kind::session) {
        std::string joined;
        // Missing and empty parts are skipped, and the separator is added only after earlier text.
        // An agent "Claude" with title "Tests" gives "Claude · Tests"; with an empty title it
        // gives just "Claude".
        for (const auto* part : {&voiceTarget->agentName, &voiceTarget->title}) {
            if (!*part || (*part)->empty())
                continue;
            if (!joined.empty())
                joined += " \u00B7 ";
            joined += **part;
        }
        defaultSession = joined;
    }
    return WatchGlance::make(generatedAt, waitingCount, runningCount, computersOnline, computersTotal, top,
                             defaultSession);
}

// Works on a copy so that the stored snapshot keeps its wire texts and can still be encoded or
// rendered again. Computers are only capped, not rendered.
WatchSnapshot WatchSnapshot::rendered() const {
    WatchSnapshot copy = *this;
    for (auto& item : copy.approvals)
        item = item.rendered();
    for (auto& item : copy.sessions)
        item = item.rendered();
    if (copy.voiceTarget)
        copy.voiceTarget = copy.voiceTarget->rendered();
    copy.computers = capped(std::move(copy.computers), maxComputers);
    copy.approvals = capped(std::move(copy.approvals), maxApprovals);
    copy.sessions = capped(std::move(copy.sessions), maxSessions);
    return copy;
}

Json WatchSnapshot::encode() const {
    // The three lists start as empty arrays so that their keys exist even without items; decode()
    // rejects a snapshot that lacks one of them.
    Json out{{"schemaVersion", schemaVersion},
             {"generatedAt", WatchDate::format(generatedAt)},
             {"scope", scope},
             {"computersOnline", computersOnline},
             {"computersTotal", computersTotal},
             {"waitingCount", waitingCount},
             {"runningCount", runningCount},
             {"computers", Json::array()},
             {"approvals", Json::array()},
             {"sessions", Json::array()}};
    for (const auto& item : computers)
        out["computers"].push_back(item.encode());
    for (const auto& item : approvals)
        out["approvals"].push_back(item.encode());
    for (const auto& item : sessions)
        out["sessions"].push_back(item.encode());
    // Unset optional members leave their keys out, which decode() reads back as unset.
    if (voiceTarget)
        out["voiceTarget"] = voiceTarget->encode();
    if (voicePreference)
        out["voicePreference"] = voicePreference->encode();
    if (source)
        out["source"] = *source;
    return out;
}

WatchSnapshot WatchSnapshot::decode(const Json& object) {
    json::requireObject(object, "watch snapshot");
    WatchSnapshot snapshot;
    snapshot.schemaVersion = json::requiredInt(object, "schemaVersion");
    snapshot.generatedAt = WatchDate::required(object, "generatedAt");
    snapshot.scope = json::requiredString(object, "scope");
    snapshot.computersOnline = json::requiredInt(object, "computersOnline");
    snapshot.computersTotal = json::requiredInt(object, "computersTotal");
    snapshot.waitingCount = json::requiredInt(object, "waitingCount");
    snapshot.runningCount = json::requiredInt(object, "runningCount");
    snapshot.computers = listFrom<WatchComputerItem>(object, "computers");
    snapshot.approvals = listFrom<WatchApprovalItem>(object, "approvals");
    snapshot.sessions = listFrom<WatchSessionItem>(object, "sessions");
    // A null counts as absent here, as it does for the voice preference below.
    if (const auto found = object.find("voiceTarget"); found != object.end() && !found->is_null())
        snapshot.voiceTarget = WatchVoiceTarget::decode(*found);
    if (const auto found = object.find("voicePreference"); found != object.end() && !found->is_null())
        snapshot.voicePreference = WatchVoicePreference::decode(*found);
    snapshot.source = json::optionalString(object, "source");
    return snapshot;
}

} // namespace zentrova::watch
