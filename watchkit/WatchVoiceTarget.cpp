/*
 * Describes where a spoken reply goes, builds the short lines shown for it, and converts both the
 * target and the stored preference to and from JSON. A target comes from newTask, session or
 * decode; the line and note methods then read its fields without changing them. homeWarning needs
 * a session that cannot take a reply, while offlineNote and resumeHint need one that can, so the
 * warning never appears together with either of them.
 */
#include "watchkit/WatchVoiceTarget.hpp"

#include "platform/Json.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchWireText.hpp"

#include <vector>

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

WatchVoiceTarget WatchVoiceTarget::newTask(std::optional<std::string> project) {
    WatchVoiceTarget target;
    target.projectName = std::move(project);
    return target;
}

WatchVoiceTarget WatchVoiceTarget::session(const WatchSessionItem& row) {
    WatchVoiceTarget target;
    target.kind = Kind::session;
    target.sessionId = row.id;
    target.agentId = row.agentId;
    target.agentName = row.agentName;
    target.title = row.title;
    target.canSend = row.canSend;
    target.unavailableNote = row.unavailableNote;
    // A row that does not say whether it is live counts as live, so resumeHint stays silent for
    // it.
    target.isLive = row.isLive.value_or(true);
    target.computerName = row.computerName;
    target.computerOnline = row.computerOnline;
    return target;
}

std::string WatchVoiceTarget::idleLine(const std::optional<std::string>& computer) const {
    if (kind == Kind::newTask) {
        if (projectName && !projectName->empty())
            return trvWatch("说话将在 %@ 新建任务", {*projectName});
        return trWatch("说话将新建任务");
    }
    // Checked before the names are joined, so a session that cannot take a reply shows its reason
    // instead of an invitation to speak.
    if (!canSend)
        return unavailableNote ? *unavailableNote : trWatch("这个会话不能说话");
    std::string joined;
    // The computer comes from the argument, not from computerName. Missing and empty parts are
    // skipped together with their separator: agent "A", no title and computer "M" give "A · M".
    for (const auto* part : {&agentName, &title, &computer}) {
        if (!*part || (*part)->empty())
            continue;
        if (!joined.empty())
            joined += " \u00B7 ";
        joined += **part;
    }
    if (joined.empty())
        return trWatch("对会话说话");
    return trvWatch("对 %@ 说话", {joined});
}

std::optional<std::string> WatchVoiceTarget::homeWarning() const {
    if (kind == Kind::newTask || canSend)
        return std::nullopt;
    return unavailableNote ? *unavailableNote : trWatch("这个会话不能说话");
}

std::optional<std::string> WatchVoiceTarget::offlineNote() const {
    // An unknown online state is not equal to false, so this note needs a computer that is known
    // to be offline.
    if (kind == Kind::session && canSend && computerOnline == false)
        return trWatch("Mac 离线，连上后自动发送");
    return std::nullopt;
}

std::optional<std::string> WatchVoiceTarget::resumeHint() const {
    if (kind == Kind::session && canSend && !isLive)
        return trWatch("发送后会继续这个会话");
    return std::nullopt;
}

// Works on a copy and replaces only the note. The original keeps its wire text, which encode
// writes as it stands, so encoding a rendered copy instead would fix the note in one language.
WatchVoiceTarget WatchVoiceTarget::rendered() const {
    WatchVoiceTarget copy = *this;
    if (copy.unavailableNote)
        copy.unavailableNote = WatchWire::render(*copy.unavailableNote);
    return copy;
}

Json WatchVoiceTarget::encode() const {
    Json out{
        {"kind", kind == Kind::session ? "session" : "newTask"}, {"canSend", canSend}, {"isLive", isLive}};
    // Absent values are left out rather than written as null; an empty string is still written and
    // so stays distinct from an absent one.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value)
            out[key] = *value;
    };
    put("sessionId", sessionId);
    put("agentId", agentId);
    put("agentName", agentName);
    put("title", title);
    put("unavailableNote", unavailableNote);
    put("computerName", computerName);
    if (computerOnline)
        out["computerOnline"] = *computerOnline;
    put("projectName", projectName);
    return out;
}

// Reads kind, canSend and isLive as required because encode writes them every time, and the rest
// as optional because encode may omit them. An unknown kind throws instead of keeping the newTask
// default, which would turn a reply to a session into a new task.
WatchVoiceTarget WatchVoiceTarget::decode(const Json& object) {
    json::requireObject(object, "voice target");
    WatchVoiceTarget target;
    const std::string kind = json::requiredString(object, "kind");
    if (kind == "session")
        target.kind = Kind::session;
    else if (kind == "newTask")
        target.kind = Kind::newTask;
    else
        throw JsonError(JsonError::Code::invalidValue, "kind", "unknown voice target kind " + kind);
    target.sessionId = json::optionalString(object, "sessionId");
    target.agentId = json::optionalString(object, "agentId");
    target.agentName = json::optionalString(object, "agentName");
    target.title = json::optionalString(object, "title");
    target.canSend = json::requiredBool(object, "canSend");
    target.unavailableNote = json::optionalString(object, "unavailableNote");
    target.isLive = json::requiredBool(object, "isLive");
    target.computerName = json::optionalString(object, "computerName");
    target.computerOnline = json::optionalBool(object, "computerOnline");
    target.projectName = json::optionalString(object, "projectName");
    return target;
}

std::optional<std::string> WatchVoicePreference::pinnedSessionID() const {
    if (kind != Kind::pinned)
        return std::nullopt;
    return sessionID;
}

// Answers for the project kind, not for pinned, with the machine first and the project second.
std::optional<std::pair<std::string, std::string>> WatchVoicePreference::pinnedProject() const {
    if (kind != Kind::project)
        return std::nullopt;
    return std::pair{machineID, projectID};
}

Json WatchVoicePreference::encode() const {
    switch (kind) {
    case Kind::recent:
        return Json{{"recent", Json::object()}};
    case Kind::pinned:
        return Json{{"pinned", {{"sessionID", sessionID}}}};
    case Kind::newTask:
        return Json{{"newTask", Json::object()}};
    case Kind::project:
        break;
    }
    return Json{{"project", {{"machineID", machineID}, {"projectID", projectID}}}};
}

WatchVoicePreference WatchVoicePreference::decode(const Json& object) {
    json::requireObject(object, "voice preference");
    // Counting the known keys rejects both an object with none of them and an ambiguous one that
    // holds, say, recent and pinned. Other keys are ignored.
    std::vector<std::string> present;
    for (const char* key : {"recent", "pinned", "newTask", "project"})
        if (object.contains(key))
            present.emplace_back(key);
    if (present.size() != 1)
        throw JsonError(JsonError::Code::invalidValue, "voicePreference",
                        "Invalid number of keys found, expected one.");
    const Json& payload = object.at(present.front());
    if (present.front() == "recent")
        return recent();
    if (present.front() == "newTask")
        return newTask();
    // The payload is checked only from here on, because recent and newTask have returned without
    // reading theirs.
    json::requireObject(payload, present.front());
    if (present.front() == "pinned")
        return pinned(json::requiredString(payload, "sessionID"));
    return project(json::requiredString(payload, "machineID"), json::requiredString(payload, "projectID"));
}

} // namespace zentrova::watch
