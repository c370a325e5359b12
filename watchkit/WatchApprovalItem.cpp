/*
 * Builds, words and serialises one approval request for the watch. make and rendered pass the
 * reply options through cleanedReplyOptions, while decode keeps them as received, so a decoded
 * item should go through rendered before it is shown. encode writes the stored texts unrendered.
 */
#include "watchkit/WatchApprovalItem.hpp"

#include "kit/Agents/KitText.hpp"
#include "platform/Json.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchText.hpp"
#include "watchkit/WatchWireText.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

WatchApprovalItem WatchApprovalItem::make(std::string approvalId, std::string sessionId, std::string agentId,
                                          std::string agentName, std::string title, std::string command,
                                          std::optional<std::string> project,
                                          std::optional<std::string> computerName, WatchRisk risk,
                                          std::optional<std::string> riskNote, WatchItemKind kind,
                                          std::optional<std::string> phoneNote, WatchTime createdAt,
                                          std::optional<std::vector<std::string>> replyOptions) {
    // The values are positional and the first six are all strings, so a swapped pair would still
    // compile.
    return {std::move(approvalId),
            std::move(sessionId),
            std::move(agentId),
            std::move(agentName),
            std::move(title),
            std::move(command),
            std::move(project),
            std::move(computerName),
            risk,
            std::move(riskNote),
            kind,
            std::move(phoneNote),
            createdAt,
            cleanedReplyOptions(replyOptions)};
}

// Drops blank options and keeps the first maxReplyOptions of the rest, in order and untrimmed.
// Blanks do not use up the limit: with a limit of two, "Yes", " ", "No" gives "Yes" and "No". A
// missing list, an empty one and one of blanks all give nullopt, so a list returned from here has
// at least one entry.
std::optional<std::vector<std::string>>
WatchApprovalItem::cleanedReplyOptions(const std::optional<std::vector<std::string>>& options) {
    std::vector<std::string> kept;
    for (const auto& option : options.value_or(std::vector<std::string>{})) {
        if (kit::KitText::isBlank(option))
            continue;
        kept.push_back(option);
        if (kept.size() == maxReplyOptions)
            break;
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

namespace {

// Both tests are needed: a digit or a Chinese character has no case, so lowercasing leaves it
// unchanged and the first test rules it out.
bool isUpperLetter(const std::string& character) {
    return WatchText::lowercased(character) != character && WatchText::uppercased(character) == character;
}

} // namespace

// Lowers the first letter so that the title can follow the agent's name in headline. "Run tests"
// becomes "run tests", but "SSH login" stays, since two capitals in a row suggest an abbreviation.
std::string WatchApprovalItem::verbTitle() const {
    const auto characters = WatchText::characters(title);
    if (characters.empty() || !isUpperLetter(characters[0]))
        return title;
    if (characters.size() > 1 && isUpperLetter(characters[1]))
        return title;
    // The cut is made at the first character's size in bytes, so a letter such as "É", two bytes
    // in UTF-8, is replaced whole.
    return WatchText::lowercased(characters[0]) + title.substr(characters[0].size());
}

std::string WatchApprovalItem::headline() const {
    return trvWatch("%@ 想%@", {agentName, verbTitle()});
}

// Works on a copy, leaving the original with its wire texts. The command, the names and the
// project are not rendered and stay exactly as they came.
WatchApprovalItem WatchApprovalItem::rendered() const {
    WatchApprovalItem copy = *this;
    copy.title = WatchWire::render(title);
    if (copy.riskNote)
        copy.riskNote = WatchWire::render(*copy.riskNote);
    if (copy.phoneNote)
        copy.phoneNote = WatchWire::render(*copy.phoneNote);
    copy.replyOptions = cleanedReplyOptions(replyOptions);
    return copy;
}

Json WatchApprovalItem::encode() const {
    Json out{{"approvalId", approvalId},
             {"sessionId", sessionId},
             {"agentId", agentId},
             {"agentName", agentName},
             {"title", title},
             {"command", command},
             {"risk", std::string(watchRiskWire.name(risk))},
             {"kind", std::string(watchItemKindWire.name(kind))},
             {"createdAt", WatchDate::format(createdAt)}};
    // Optional fields are written only when set, and decode reads a missing key back as unset.
    if (project)
        out["project"] = *project;
    if (computerName)
        out["computerName"] = *computerName;
    if (riskNote)
        out["riskNote"] = *riskNote;
    if (phoneNote)
        out["phoneNote"] = *phoneNote;
    if (replyOptions)
        out["replyOptions"] = *replyOptions;
    return out;
}

WatchApprovalItem WatchApprovalItem::decode(const Json& object) {
    json::requireObject(object, "watch approval");
    WatchApprovalItem item;
    item.approvalId = json::requiredString(object, "approvalId");
    item.sessionId = json::requiredString(object, "sessionId");
    item.agentId = json::requiredString(object, "agentId");
    item.agentName = json::requiredString(object, "agentName");
    item.title = json::requiredString(object, "title");
    item.command = json::requiredString(object, "command");
    item.project = json::optionalString(object, "project");
    item.computerName = json::optionalString(object, "computerName");
    item.risk = decodeRisk(json::requiredMember(object, "risk"));
    item.riskNote = json::optionalString(object, "riskNote");
    item.kind = decodeItemKind(json::requiredMember(object, "kind"));
    item.phoneNote = json::optionalString(object, "phoneNote");
    item.createdAt = WatchDate::required(object, "createdAt");
    // A missing key and a null both leave the options unset; any other value that is not an array
    // throws.
    if (const auto found = object.find("replyOptions"); found != object.end() && !found->is_null()) {
        if (!found->is_array())
            throw JsonError(JsonError::Code::wrongType, "replyOptions", "expected an array");
        std::vector<std::string> options;
        for (const auto& option : *found) {
            // One entry that is not a string rejects the whole item instead of being skipped.
            if (!option.is_string())
                throw JsonError(JsonError::Code::wrongType, "replyOptions", "expected strings");
            options.push_back(option.get<std::string>());
        }
        // An empty array is kept here as an empty list, which make or rendered would turn into
        // nullopt.
        item.replyOptions = std::move(options);
    }
    return item;
}

} // namespace zentrova::watch
