/*
 * Turns history records into encrypted session messages, leaving out content that the caller's
 * budget marks as already held. A raw transcript line is split into envelopes, which are then
 * wrapped, while an envelope record passes through as a single plaintext. The plaintexts are
 * filtered against the budget, numbered below the caller's floor and sealed in order. Tool results
 * are looked up in a map that the caller must have filled before the line with the call is
 * converted. Floor and budget are changed in place, so the order in which records are handed in
 * affects the outcome.
 */
#include "kit/Sync/RelayHistoryMaterializer.hpp"

#include "kit/Sync/RelayHistoryContentKey.hpp"
#include "kit/Sync/RelayHistoryJSON.hpp"
#include "platform/Base64.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/text/Text.hpp"

#include <set>

namespace zentrova::kit {

namespace {

using platform::Json;

// The pointer leads into `object` and is good only while that value lives unchanged. A member
// holding JSON null gives a non-null pointer, so callers still check the type.
const Json* materialMember(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* materialString(const Json& object, const char* key) {
    const auto* value = materialMember(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

/// The line's blocks when its content is a list of objects.
const Json* objectBlocks(const Json& message) {
    const auto* content = materialMember(message, "content");
    // An empty array passes. One element that is not an object rejects the whole list, so callers
    // can read members of each block without checking it again.
    if (!content || !content->is_array())
        return nullptr;
    for (const auto& block : *content)
        if (!block.is_object())
            return nullptr;
    return content;
}

Json sessionWrapped(Json envelope, bool withMeta) {
    Json wrapped{{"role", "session"}, {"content", std::move(envelope)}};
    // The marker sits beside the envelope, not in it, so content keys come out the same with or
    // without it.
    if (withMeta)
        wrapped["meta"] = Json{{"sentFrom", "cli"}};
    return wrapped;
}

/// The plaintexts of a record: its body for an envelope, each wrapped envelope of a raw line.
std::optional<std::vector<Json>> recordPlaintexts(const RelayHistoryRecord& record,
                                                  const RelayHistoryMaterializer::ToolResults& toolResults,
                                                  bool withMeta) {
    // The body is already a complete plaintext, so tool results and the meta flag have no effect
    // on it.
    if (record.kind == "envelope")
        return std::vector<Json>{record.body};
    if (record.kind != "raw")
        return std::nullopt;
    std::vector<Json> out;
    for (auto& envelope : RelayHistoryMaterializer::envelopes(record.body, record.id, toolResults))
        out.push_back(sessionWrapped(std::move(envelope), withMeta));
    return out;
}

} // namespace

RelayHistoryMaterializer::RelayHistoryMaterializer(std::shared_ptr<const SessionEncryptor> encryptor)
    : encryptor_(std::move(encryptor)) {}

// Record "a-1" at index 0 gives "kxh-3-a-1-0"; the length in front shows where the record id ends,
// even when it contains dashes itself.
std::string RelayHistoryMaterializer::messageId(const std::string& recordId, std::size_t index) {
    return "kxh-" + std::to_string(platform::text::characterCount(recordId)) + "-" + recordId + "-" +
           std::to_string(index);
}

std::vector<Json> RelayHistoryMaterializer::envelopes(const Json& line, const std::string& recordId,
                                                      const ToolResults& toolResults) {
    std::vector<Json> out;
    const auto* lineType = materialString(line, "type");
    const auto* message = materialMember(line, "message");
    if (!lineType || !message || !message->is_object())
        return out;
    // A positive line timestamp wins, then the message's own "time", then 0. The envelopes of a
    // line all share this value.
    std::int64_t time = 0;
    if (auto stamp = RelayHistoryJSON::transcriptMilliseconds(materialMember(line, "timestamp"));
        stamp && *stamp > 0)
        time = *stamp;
    else
        time = RelayHistoryJSON::int64(materialMember(*message, "time")).value_or(0);
    std::string role;
    // A role given in the message outranks the line type; without one, any type but "assistant"
    // counts as the user.
    if (const auto* given = materialString(*message, "role"))
        role = *given;
    else
        role = *lineType == "assistant" ? "assistant" : "user";
    if (role == "assistant")
        role = "agent";

    // The suffix is the number of envelopes made so far, so a line yields "-e0", "-e1" and so on
    // without gaps for skipped blocks. The record id also goes out as "claudeUuid", which
    // RelayHistoryKnownKeys collects as a native id.
    auto add = [&](const std::string& envelopeRole, Json event) {
        out.push_back(Json{{"id", recordId + "-e" + std::to_string(out.size())},
                           {"time", time},
                           {"role", envelopeRole},
                           {"claudeUuid", recordId},
                           {"ev", std::move(event)}});
    };
    const auto* content = materialMember(*message, "content");
    if (content && content->is_string()) {
        const auto& text = content->get_ref<const std::string&>();
        // A user line keeps even an empty string and turns any role but "user" into "agent". Other
        // lines drop empty text and keep their role as it is.
        if (*lineType == "user")
            add(role == "user" ? "user" : "agent", Json{{"t", "text"}, {"text", text}});
        else if (!text.empty())
            add(role, Json{{"t", "text"}, {"text", text}});
        return out;
    }
    const auto* blocks = objectBlocks(*message);
    if (!blocks)
        return out;
    for (const auto& block : *blocks) {
        const auto* type = materialString(block, "type");
        if (!type)
            continue;
        if (*type == "text") {
            const auto* text = materialString(block, "text");
            if (text && !text->empty())
                add(role, Json{{"t", "text"}, {"text", *text}});
        } else if (*type == "thinking") {
            const auto* text = materialString(block, "thinking");
            // "text" stands in only when "thinking" is missing or not a string; an empty
            // "thinking" string yields no envelope.
            if (!text)
                text = materialString(block, "text");
            if (text && !text->empty())
                add(role, Json{{"t", "text"}, {"text", *text}, {"thinking", true}});
        } else if (*type == "tool_use") {
            const auto* id = materialString(block, "id");
            const std::string call = id ? *id : "";
            const auto* named = materialString(block, "name");
            const std::string name = named ? *named : "unknown";
            const auto* input = materialMember(block, "input");
            add(role, Json{{"t", "tool-call-start"},
                           {"call", call},
                           {"name", name},
                           {"title", name},
                           {"description", ""},
                           {"args", input ? *input : Json::object()}});
            // The end follows its start at once, even when no result is known; "result" is then
            // left out. dropCovered relies on this order.
            Json end{{"t", "tool-call-end"}, {"call", call}};
            if (auto result = toolResults.find(call); result != toolResults.end())
                end["result"] = result->second;
            add(role, std::move(end));
        }
    }
    return out;
}

RelayHistoryMaterializer::ToolResults RelayHistoryMaterializer::toolResults(const Json& line) {
    ToolResults out;
    const auto* lineType = materialString(line, "type");
    const auto* message = materialMember(line, "message");
    if (!lineType || *lineType != "user" || !message)
        return out;
    const auto* blocks = objectBlocks(*message);
    if (!blocks)
        return out;
    for (const auto& block : *blocks) {
        const auto* type = materialString(block, "type");
        const auto* id = materialString(block, "tool_use_id");
        if (!type || *type != "tool_result" || !id || id->empty())
            continue;
        const auto* content = materialMember(block, "content");
        // When an id repeats within the line, the last result wins. A result without content is
        // stored as an empty string, so the end event still gets a "result" member.
        out.insert_or_assign(*id, content ? *content : Json(""));
    }
    return out;
}

std::vector<Json> RelayHistoryMaterializer::dropCovered(const std::vector<Json>& entries,
                                                        ContentBudget& contentBudget) {
    std::vector<Json> kept;
    std::set<std::string> droppedCalls;
    for (const auto& entry : entries) {
        const auto* inner = materialMember(entry, "content");
        // Wrapped plaintexts hold the envelope under "content"; an entry without an object there
        // is treated as the envelope itself.
        const Json& envelope = inner && inner->is_object() ? *inner : entry;
        const auto* ev = materialMember(envelope, "ev");
        const auto* type = ev ? materialString(*ev, "t") : nullptr;
        const auto* call = ev ? materialString(*ev, "call") : nullptr;
        // The end of a dropped start goes too, without spending budget. The set lasts for this
        // call only, so a start and its end must be in the same list, start first.
        if (type && *type == "tool-call-end" && call && droppedCalls.contains(*call))
            continue;
        auto key = RelayHistoryContentKey::key(envelope);
        if (key) {
            auto budget = contentBudget.find(*key);
            // With a budget of 2 and three equal entries, the first two are dropped and the third
            // is kept. The used-up key stays in the map at 0.
            if (budget != contentBudget.end() && budget->second >= 1) {
                --budget->second;
                if (type && *type == "tool-call-start" && call)
                    droppedCalls.insert(*call);
                continue;
            }
        }
        kept.push_back(entry);
    }
    return kept;
}

// Follows the same path as materialize up to the filtering and discards the kept entries, because
// the lowered budget is the result that matters here.
void RelayHistoryMaterializer::consumeContent(const RelayHistoryRecord& record,
                                              const ToolResults& toolResults, ContentBudget& contentBudget) {
    if (!record.body.is_object())
        return;
    if (auto plaintexts = recordPlaintexts(record, toolResults, false))
        dropCovered(*plaintexts, contentBudget);
}

// The budget is spent before the floor moves. A record refused for its id, body or kind changes
// neither, a fully covered one spends budget but leaves the floor, and a failure while sealing
// leaves both changed.
RelayHistoryMaterializer::Outcome RelayHistoryMaterializer::materialize(const RelayHistoryRecord& record,
                                                                        std::int64_t& floor,
                                                                        const ToolResults& toolResults,
                                                                        ContentBudget& contentBudget) const {
    const Outcome unusable{Outcome::Case::unusable, {}};
    if (!record.body.is_object() || record.id.empty() ||
        platform::text::characterCount(record.id) > maxRecordIdCharacters)
        return unusable;
    auto plaintexts = recordPlaintexts(record, toolResults, true);
    if (!plaintexts || plaintexts->empty())
        return unusable;
    // An empty budget can cover nothing, so the filtering and its copies are skipped.
    if (!contentBudget.empty()) {
        *plaintexts = dropCovered(*plaintexts, contentBudget);
        if (plaintexts->empty())
            return {Outcome::Case::allCovered, {}};
    }
    // A floor of 100 and three rows give a new floor of 97 and the sequence numbers 97, 98 and 99,
    // all below the old floor with the first plaintext lowest.
    const auto count = static_cast<std::int64_t>(plaintexts->size());
    if (__builtin_sub_overflow(floor, count, &floor))
        return unusable;
    const std::int64_t base = floor;
    // The rows of a record share one time, so their order among themselves rests on the sequence
    // number.
    const std::int64_t time = record.timeMilliseconds();
    Outcome out{Outcome::Case::materialized, {}};
    try {
        for (std::size_t i = 0; i < plaintexts->size(); ++i) {
            const auto text = platform::json::writeCompact((*plaintexts)[i]);
            const auto sealed = encryptor_->encrypt(platform::bytesOf(text));
            SessionMessage message;
            message.id = messageId(record.id, i);
            message.seq = base + static_cast<std::int64_t>(i);
            message.content = EncryptedEnvelope{"encrypted", platform::Base64::encode(sealed)};
            message.createdAt = time;
            message.updatedAt = time;
            out.messages.push_back(std::move(message));
        }
    } catch (const std::exception&) {
        // One message that cannot be written or sealed voids the record; the floor stays lowered.
        return unusable;
    }
    return out;
}

} // namespace zentrova::kit
