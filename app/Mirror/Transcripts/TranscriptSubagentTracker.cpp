/*
 * Turns transcript lines into session records for sub-agent runs. Each line is parsed once and
 * handed on by its type: assistant lines can open runs, user lines can stop them through tool
 * results or notification text, and attachment and queue lines through notification text alone.
 * The open map and closed set are the shared state, and an id moves one way, from open to closed.
 * Lines must arrive in transcript order, because a stop for an id that is not open yields nothing.
 * Draining stops whatever is left.
 */
#include "app/Mirror/Transcripts/TranscriptSubagentTracker.hpp"

#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::app {

using platform::Json;
namespace text = platform::text;

namespace {

// Returns a pointer into the given object, so it is valid only while that object lives unchanged.
// A missing key, a value of another type and a non-object all give null.
const std::string* stringMember(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Only a JSON boolean counts: the string "true" or the number 1 reads as false.
bool isTrue(const Json& object, const char* key) {
    if (!object.is_object()) {
        return false;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Gives null when the message content is a plain string; such text is picked up by
// observeNotifications instead. The result points into the line.
const Json* contentBlocks(const Json& line) {
    const auto message = line.find("message");
    if (message == line.end() || !message->is_object()) {
        return nullptr;
    }
    const auto content = message->find("content");
    if (content == message->end() || !content->is_array()) {
        return nullptr;
    }
    return &*content;
}

std::string trimmed(std::string_view value) {
    return text::trim(value, text::isSpaceOrNewline);
}

// Takes the text from string content, or joins the text pieces of an array with single spaces,
// skipping pieces without text: "disk" and "full" give "disk full". Blank text gives nothing, so
// the caller leaves the reason out.
std::optional<std::string> resultText(const Json& block) {
    std::string joined;
    const auto content = block.find("content");
    if (content != block.end() && content->is_string()) {
        joined = content->get<std::string>();
    } else if (content != block.end() && content->is_array()) {
        bool first = true;
        for (const auto& piece : *content) {
            if (const auto* t = stringMember(piece, "text")) {
                joined += (first ? "" : " ") + *t;
                first = false;
            }
        }
    }
    auto cleaned = trimmed(joined);
    if (cleaned.empty()) {
        return std::nullopt;
    }
    // The limit applies before the ellipsis is added: 200 characters become 140 plus the ellipsis,
    // 141 in all, while exactly 140 stay as they are.
    if (text::characterCount(cleaned) > 140) {
        return text::prefixCharacters(cleaned, 140) + "…";
    }
    return cleaned;
}

// Finds the first opening tag and the first closing tag after it, by plain text search. For
// "status" in "<status> failed </status>" the content runs from 8 to the closing tag and is
// trimmed to "failed". A missing tag or blank content gives nothing.
std::optional<std::string> tag(std::string_view name, std::string_view value) {
    const auto open = "<" + std::string(name) + ">";
    const auto close = "</" + std::string(name) + ">";
    const auto start = value.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto from = start + open.size();
    const auto end = value.find(close, from);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    auto content = trimmed(value.substr(from, end - from));
    if (content.empty()) {
        return std::nullopt;
    }
    return content;
}

// Folds the spellings of a final status into three, ignoring case: "Killed" becomes "cancelled". A
// status not listed, such as "running", gives nothing, and the run then stays open.
std::optional<std::string> stopStatus(const std::string& status) {
    const auto lower = text::lowercased(status);
    if (lower == "completed" || lower == "complete") {
        return "completed";
    }
    if (lower == "failed" || lower == "error") {
        return "failed";
    }
    if (lower == "killed" || lower == "stopped" || lower == "cancelled" || lower == "canceled") {
        return "cancelled";
    }
    return std::nullopt;
}

// A missing or unreadable timestamp gives nothing, and the record is then written without a time.
std::optional<std::int64_t> timestampMs(const Json& line) {
    const auto* stamp = stringMember(line, "timestamp");
    if (stamp == nullptr) {
        return std::nullopt;
    }
    const auto when = TranscriptConverter::isoDate(*stamp);
    if (!when) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count();
}

} // namespace

// The id depends only on its inputs, so the same event always gets the same id. A stop has one id
// per turn and tool use, whether it comes from a result, a notification or draining.
std::string TranscriptSubagentTracker::envelopeId(std::string_view turn, std::string_view toolUseId,
                                                  std::string_view kind) {
    return "kxsub-" +
           kit::MirrorSessionWriter::hexDigest(
               "kx-sub|" + std::string(turn) + "|" + std::string(toolUseId) + "|" + std::string(kind), 24);
}

// The turn is not part of the digest, so one tool use keeps its sub-agent id across turns.
std::string TranscriptSubagentTracker::subagentId(std::string_view toolUseId) {
    return "c" + kit::MirrorSessionWriter::hexDigest("claude-subagent:" + std::string(toolUseId), 23);
}

std::optional<std::string> TranscriptSubagentTracker::record(const std::string& toolUseId,
                                                             std::string_view kind, Json ev,
                                                             std::optional<std::int64_t> time) const {
    const auto child = open.find(toolUseId);
    Json content{{"id", envelopeId(turn, toolUseId, kind)},
                 {"role", "agent"},
                 {"turn", turn},
                 {"subagent", child != open.end() ? child->second.subagentId : subagentId(toolUseId)},
                 {"ev", std::move(ev)}};
    if (time) {
        content["time"] = *time;
    }
    const Json body{{"role", "session"},
                    {"content", std::move(content)},
                    {"meta", Json{{"sentFrom", std::string(TranscriptConverter::sentFrom)}}}};
    // A body that cannot be written as JSON costs only this record. Callers update open and closed
    // regardless, so tracking goes on.
    try {
        return platform::json::writeCompact(body);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::string> TranscriptSubagentTracker::observe(std::string_view line) {
    std::vector<std::string> out;
    const auto parsed = platform::json::tryParse(line);
    if (!parsed || !parsed->is_object()) {
        return out;
    }
    const auto* type = stringMember(*parsed, "type");
    // Sidechain lines are dropped before any handler runs, so tool calls inside them open no runs.
    if (type == nullptr || isTrue(*parsed, "isSidechain")) {
        return out;
    }
    const auto time = timestampMs(*parsed);
    if (*type == "assistant") {
        observeAssistant(*parsed, time, out);
    } else if (*type == "user") {
        // Results go first: a run they close is no longer open when the notification text of the
        // same line is examined.
        observeToolResults(*parsed, time, out);
        observeNotifications(*parsed, time, out);
    } else if (*type == "attachment" || *type == "queue-operation") {
        observeNotifications(*parsed, time, out);
    }
    return out;
}

void TranscriptSubagentTracker::observeAssistant(const Json& line, std::optional<std::int64_t> time,
                                                 std::vector<std::string>& out) {
    const auto* blocks = contentBlocks(line);
    if (blocks == nullptr) {
        return;
    }
    for (const auto& block : *blocks) {
        if (!block.is_object()) {
            continue;
        }
        const auto* blockType = stringMember(block, "type");
        const auto* name = stringMember(block, "name");
        const auto* id = stringMember(block, "id");
        if (blockType == nullptr || *blockType != "tool_use" || name == nullptr ||
            (*name != "Task" && *name != "Agent") || id == nullptr || id->empty()) {
            continue;
        }
        // A repeated tool call, whether its run is still going or has stopped, must not give a
        // second start.
        if (open.contains(*id) || closed.contains(*id)) {
            continue;
        }
        const auto inputIt = block.find("input");
        // Input that is missing or not an object becomes an empty one, so the run still starts, in
        // the foreground and without a title.
        const Json input = inputIt != block.end() && inputIt->is_object() ? *inputIt : Json::object();
        open[*id] = Child{subagentId(*id), isTrue(input, "run_in_background")};
        Json ev{{"t", "start"}};
        // The first key with non-blank text wins: a description of spaces and a title of "Scan"
        // give "Scan". The prompt is the last resort and is not shortened.
        for (const char* key : {"description", "title", "subagent_type", "prompt"}) {
            if (const auto* candidate = stringMember(input, key)) {
                auto title = trimmed(*candidate);
                if (!title.empty()) {
                    ev["title"] = std::move(title);
                    break;
                }
            }
        }
        if (auto bytes = record(*id, "start", std::move(ev), time)) {
            out.push_back(std::move(*bytes));
        }
    }
}

void TranscriptSubagentTracker::observeToolResults(const Json& line, std::optional<std::int64_t> time,
                                                   std::vector<std::string>& out) {
    const auto* blocks = contentBlocks(line);
    if (blocks == nullptr) {
        return;
    }
    // This flag belongs to the whole line, so it applies to each result block in it.
    bool asyncLaunch = false;
    if (const auto resultIt = line.find("toolUseResult"); resultIt != line.end() && resultIt->is_object()) {
        const auto* status = stringMember(*resultIt, "status");
        asyncLaunch = isTrue(*resultIt, "isAsync") || (status != nullptr && *status == "async_launched");
    }
    for (const auto& block : *blocks) {
        if (!block.is_object()) {
            continue;
        }
        const auto* blockType = stringMember(block, "type");
        const auto* id = stringMember(block, "tool_use_id");
        if (blockType == nullptr || *blockType != "tool_result" || id == nullptr) {
            continue;
        }
        const auto child = open.find(*id);
        if (child == open.end()) {
            continue;
        }
        // Here the result only reports the launch. Setting the flag keeps the run open through
        // later results too, until a notification or draining stops it.
        if (asyncLaunch || child->second.background) {
            child->second.background = true;
            continue;
        }
        const bool failed = isTrue(block, "is_error");
        Json ev{{"t", "stop"}, {"status", failed ? "failed" : "completed"}};
        if (failed) {
            if (auto reason = resultText(block)) {
                ev["reason"] = std::move(*reason);
            }
        }
        auto bytes = record(*id, "stop", std::move(ev), time);
        // The id points into the parsed line, not into the map, so it stays valid after the erase.
        closed.insert(*id);
        open.erase(child);
        if (bytes) {
            out.push_back(std::move(*bytes));
        }
    }
}

void TranscriptSubagentTracker::observeNotifications(const Json& line, std::optional<std::int64_t> time,
                                                     std::vector<std::string>& out) {
    // The text can sit in three places, and one line may fill several. If the same notification
    // appears twice, the second finds its run no longer open and is skipped.
    std::vector<std::string> texts;
    if (const auto message = line.find("message"); message != line.end() && message->is_object()) {
        if (const auto* content = stringMember(*message, "content")) {
            texts.push_back(*content);
        }
    }
    if (const auto attachment = line.find("attachment");
        attachment != line.end() && attachment->is_object()) {
        if (const auto* prompt = stringMember(*attachment, "prompt")) {
            texts.push_back(*prompt);
        }
    }
    if (const auto* content = stringMember(line, "content")) {
        texts.push_back(*content);
    }
    for (const auto& value : texts) {
        if (value.find("<task-notification>") == std::string::npos) {
            continue;
        }
        const std::string_view notification = value;
        const auto id = tag("tool-use-id", notification);
        // The background flag is not consulted, so a notification can stop a foreground run as
        // well.
        if (!id || !open.contains(*id)) {
            continue;
        }
        const auto status = tag("status", notification);
        const auto mapped = status ? stopStatus(*status) : std::nullopt;
        if (!mapped) {
            continue;
        }
        auto bytes = record(*id, "stop", Json{{"t", "stop"}, {"status", *mapped}}, time);
        closed.insert(*id);
        open.erase(*id);
        if (bytes) {
            out.push_back(std::move(*bytes));
        }
    }
}

// These stops carry no status, as the outcome is not known. A second call returns nothing, and
// results arriving later are ignored because their runs are no longer open.
std::vector<std::string> TranscriptSubagentTracker::drainStops(std::optional<std::int64_t> timeMs) {
    std::vector<std::string> out;
    for (const auto& [id, child] : open) {
        (void)child;
        if (auto bytes = record(id, "stop", Json{{"t", "stop"}}, timeMs)) {
            out.push_back(std::move(*bytes));
        }
    }
    // Ids are closed even where no record could be written, so a replayed tool call cannot reopen
    // a drained run.
    for (const auto& [id, child] : open) {
        (void)child;
        closed.insert(id);
    }
    open.clear();
    return out;
}

} // namespace zentrova::app
