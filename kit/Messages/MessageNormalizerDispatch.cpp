// The entry points of a normalisation pass and the dispatch of one message by its role and, for agent
// messages, by the type of its content; user messages, legacy agent events and send receipts.

#include "kit/Messages/HarnessMessageClassifier.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Messages/SlashCommandTextParser.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

namespace text = platform::text;
using J = MessageJSONValue;
using Object = MessageNormalizer::Object;
using Value = MessageNormalizer::Value;
using SendReceipt = NormalizationState::SendReceipt;

const Object& emptyObject() {
    static const Object empty;
    return empty;
}

// Null stands for both absent content and content that isn't an object, so callers need one check
// for the two.
const Object* contentObject(const RawChatMessage& message) {
    return message.content ? message.content->objectValue() : nullptr;
}

/// The envelope of a session message: its content's "data" object, else the content itself.
const Object* sessionEnvelope(const RawChatMessage& message) {
    const Object* content = contentObject(message);
    if (!content)
        return nullptr;
    // Both nestings are accepted: for {"data":{"ev":...}} the inner object is the envelope, for
    // {"ev":...} the content itself is. A "data" member that isn't an object is ignored.
    if (const Object* data = J::object(*content, "data"))
        return data;
    return content;
}

// Shared by both wire forms, which differ only in where they keep the type. A reason is carried
// only by a rejection, and is empty when it isn't a string. Any other type gives no receipt.
std::optional<SendReceipt> receiptOf(std::string_view type, const Object& source) {
    if (type == "user-message-accepted")
        return SendReceipt{MessageSendState::delivered, std::nullopt};
    if (type == "user-message-rejected") {
        const auto* reason = J::string(source, "reason");
        return SendReceipt{MessageSendState::failed,
                           reason ? std::optional<std::string>(*reason) : std::nullopt};
    }
    return std::nullopt;
}

// Finds the id of the message a receipt speaks about. It doesn't check that the event is a receipt
// at all, so a ref alone proves nothing; callers combine it with sendReceipt.
std::optional<std::string> receiptRef(const RawChatMessage& message) {
    const Object* source = nullptr;
    if (message.role == "session") {
        const Object* envelope = sessionEnvelope(message);
        source = envelope ? J::object(*envelope, "ev") : nullptr;
    } else if (const Object* content = contentObject(message)) {
        source = J::object(*content, "data");
    }
    if (!source)
        return std::nullopt;
    if (const auto* ref = J::string(*source, "ref"))
        return *ref;
    return std::nullopt;
}

// Session messages keep the event under "ev" with its type in "t". For other roles the content
// must be of type "event", with the receipt's type inside "data". The ref isn't looked at here, so
// a receipt without one is still returned.
std::optional<SendReceipt> sendReceipt(const RawChatMessage& message) {
    if (message.role == "session") {
        const Object* envelope = sessionEnvelope(message);
        const Object* event = envelope ? J::object(*envelope, "ev") : nullptr;
        const Object& ev = event ? *event : emptyObject();
        const auto* t = J::string(ev, "t");
        return t ? receiptOf(*t, ev) : std::nullopt;
    }
    const Object* content = contentObject(message);
    if (!content)
        return std::nullopt;
    const auto* type = J::string(*content, "type");
    if (!type || *type != "event")
        return std::nullopt;
    const Object* data = J::object(*content, "data");
    if (!data)
        return std::nullopt;
    const auto* dataType = J::string(*data, "type");
    return dataType ? receiptOf(*dataType, *data) : std::nullopt;
}

std::optional<std::string> optionalString(const std::string* value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

} // namespace

// Returns a sorted copy and leaves the caller's list alone. Order is by seq, then by createdAt:
// seq 5 created at 10 comes before seq 5 created at 20. The sort is stable, so messages equal in
// both keep their given order and repeated passes agree.
std::vector<RawChatMessage> MessageNormalizer::sorted(const std::vector<RawChatMessage>& messages) {
    std::vector<RawChatMessage> out = messages;
    std::stable_sort(out.begin(), out.end(), [](const RawChatMessage& a, const RawChatMessage& b) {
        if (a.seq != b.seq)
            return a.seq < b.seq;
        return a.createdAt < b.createdAt;
    });
    return out;
}

// A state must start here rather than from the constructor alone, because the subagent builder
// also has to be reset to the parent session before the first message.
NormalizationState MessageNormalizer::freshState(const MessageNormalizationOptions& options) {
    NormalizationState state(options);
    state.subagentBuilder.reset(options.parentSessionId);
    return state;
}

// Collects receipts ahead of the main pass, because a receipt normally follows the message it
// refers to, while normalizeUser needs it when it builds that message's item. Messages must come
// in sorted order: with an acceptance at seq 4 and a rejection at seq 6 for one ref, the later
// assignment wins and the message shows as failed.
void MessageNormalizer::fillReceipts(const std::vector<RawChatMessage>& messages, NormalizationState& state) {
    for (const auto& message : messages) {
        auto ref = receiptRef(message);
        if (!ref)
            continue;
        if (auto receipt = sendReceipt(message))
            state.receipts[*ref] = std::move(*receipt);
    }
}

// True under the same two conditions fillReceipts uses to store an entry. Keep them in step, or
// callers will misjudge which messages change a send state.
bool MessageNormalizer::yieldsReceipt(const RawChatMessage& message) {
    return receiptRef(message) && sendReceipt(message);
}

// Reads the state without consuming it, so it can be called between messages as well as at the
// end.
MessageNormalizationResult MessageNormalizer::result(const NormalizationState& state) {
    return MessageNormalizationResult{state.chatItems(),
                                      state.sourceMessageIDs,
                                      state.subagentBuilder.snapshot(),
                                      state.usage,
                                      state.toolProjections,
                                      static_cast<std::int64_t>(state.unfinishedSettledIds.size())};
}

// The order of the steps matters: sort first, then gather the receipts over the whole list, then
// normalise message by message with one shared state. That state is what lets a tool result find
// its call and a late receipt reach an earlier user message.
MessageNormalizationResult
MessageNormalizer::normalizeWithSubagents(const std::vector<RawChatMessage>& messages,
                                          const MessageNormalizationOptions& options) {
    NormalizationState state = freshState(options);
    const std::vector<RawChatMessage> ordered = sorted(messages);
    fillReceipts(ordered, state);
    for (const auto& message : ordered)
        normalize(message, state);
    return result(state);
}

std::vector<ChatItem> MessageNormalizer::normalize(const std::vector<RawChatMessage>& messages,
                                                   const MessageNormalizationOptions& options) {
    return normalizeWithSubagents(messages, options).items;
}

// Wraps one decoded body in a list and runs the full pass on it. The state is fresh, so nothing
// from other messages, such as the call a tool result belongs to, is at hand.
MessageNormalizationResult
MessageNormalizer::normalizeWithSubagents(std::string_view decryptedData, const std::string& id,
                                          std::int64_t seq, const std::optional<std::string>& localId,
                                          std::int64_t createdAt,
                                          const MessageNormalizationOptions& options) {
    MessageJSONValue body(Value::parse(decryptedData));
    // Only an object with a string role can be dispatched. A missing content is accepted here and
    // left to the handler of that role.
    if (const Object* object = body.objectValue())
        if (const auto* role = J::string(*object, "role")) {
            const auto* content = J::member(*object, "content");
            RawChatMessage message{
                id,        seq,   localId,
                createdAt, *role, content ? std::optional<MessageJSONValue>(*content) : std::nullopt,
                false};
            return normalizeWithSubagents(std::vector<RawChatMessage>{std::move(message)}, options);
        }
    // The body couldn't be read as a message, so the result holds a single Unknown item under the
    // given id, which keeps the message visible in the list.
    MessageNormalizationResult undecoded;
    undecoded.items.push_back(ChatItem::Unknown{id, "undecoded"});
    return undecoded;
}

std::vector<ChatItem> MessageNormalizer::normalize(std::string_view decryptedData, const std::string& id,
                                                   std::int64_t seq,
                                                   const std::optional<std::string>& localId,
                                                   std::int64_t createdAt,
                                                   const MessageNormalizationOptions& options) {
    return normalizeWithSubagents(decryptedData, id, seq, localId, createdAt, options).items;
}

// Adds the rows of one message to the state. The state carries over from earlier messages, so
// calls must follow the sorted order, with receipts filled in beforehand where they are to count.
void MessageNormalizer::normalize(const RawChatMessage& message, NormalizationState& state) {
    const std::size_t before = state.items.size();
    const auto& role = message.role;
    if (role == RawChatMessage::undecryptableRole) {
        state.append(ChatItem::Undecryptable{message.id}, std::nullopt);
    } else if (role == "user") {
        normalizeUser(message, state);
    } else if (role == "agent") {
        normalizeAgent(message, state);
    } else if (role == "session") {
        normalizeSession(message, state);
    } else if (role == RawChatMessage::historyGapRole) {
        const Object* content = contentObject(message);
        const auto* given = content ? J::string(*content, "text") : nullptr;
        // A string in the content wins even if it is empty; the default title is used only when
        // there is none.
        std::string title = given ? *given : std::string("更早的记录在电脑上，电脑上线后自动加载");
        state.append(
            ChatItem::Harness{message.id, HarnessRow{HarnessMessageKind::historyGap, std::move(title), ""}},
            std::nullopt);
    } else {
        state.append(ChatItem::Unknown{message.id, role}, std::nullopt);
    }
    // Looks at the entries that lie past the old end of the list and records the source of those
    // whose id isn't the message's own, such as "m1#text-0" for "m1". An entry with the message's
    // own id is left out of the map, as it already names its source.
    for (std::size_t i = before; i < state.items.size(); ++i) {
        const std::string& itemId = state.items[i].chatItem.id();
        if (itemId != message.id)
            state.sourceMessageIDs[itemId] = message.id;
    }
}

// Tries the special forms first, as commands and their output are ordinary user text with markup
// and would otherwise appear as typed messages. Content without a string "text" is treated as
// empty text.
void MessageNormalizer::normalizeUser(const RawChatMessage& message, NormalizationState& state) {
    const Object* content = contentObject(message);
    const auto* given = content ? J::string(*content, "text") : nullptr;
    const std::string text = given ? *given : std::string();

    if (SlashCommandTextParser::isCaveat(text))
        return;
    if (auto command = SlashCommandTextParser::command(text)) {
        state.append(ChatItem::SlashCommand{message.id, std::move(command->command), std::move(command->args),
                                            std::nullopt, false, false},
                     std::nullopt);
        return;
    }
    // Output isn't a message of its own: it is handed to the state to be attached, so the command
    // has to be normalised before it.
    if (auto output = SlashCommandTextParser::output(text)) {
        state.attachSlashOutput(message.id, *output);
        return;
    }

    MessageSendState sendState = MessageSendState::delivered;
    // A localId means the message has a local send state to ask for, and it is shown without
    // passing the classifier. Only messages without one can turn out to be harness text.
    if (message.localId) {
        sendState = state.options.sendState(*message.localId);
    } else {
        const auto classified = HarnessMessageClassifier::classify(text, std::nullopt, false);
        if (const auto* row = classified.asRow()) {
            state.append(ChatItem::Harness{message.id, *row}, std::nullopt);
            return;
        }
        // Only text explicitly classed as hidden is dropped; whatever else isn't a row goes on as
        // a user message. This is looser than the transcript path, which shows just what is
        // classed as human.
        if (classified.isHidden())
            return;
    }
    std::optional<std::string> failureReason;
    // Receipts are keyed by the ref they name, which is compared with the message id, not the
    // localId. A receipt found here overrides the state from the options: pending locally but
    // rejected by receipt becomes failed, with the reason.
    if (auto receipt = state.receipts.find(message.id); receipt != state.receipts.end()) {
        sendState = receipt->second.state;
        failureReason = receipt->second.reason;
    }
    state.appendUser(
        ChatItem::UserText{message.id, text, message.localId, sendState, std::move(failureReason)},
        message.localId);
}

// Content of type "text", or with no type, is handled here; other types go to the handler for
// their format. Content that isn't an object gives "agent.invalid", and an unlisted type such as
// "foo" gives "agent.foo".
void MessageNormalizer::normalizeAgent(const RawChatMessage& message, NormalizationState& state) {
    const Object* content = contentObject(message);
    if (!content) {
        state.append(ChatItem::Unknown{message.id, "agent.invalid"}, std::nullopt);
        return;
    }
    const auto* typeValue = J::string(*content, "type");
    const std::string type = typeValue ? *typeValue : std::string("unknown");

    // The presence test is separate because a missing type and one that isn't a string both read
    // as "unknown". Only the missing one is treated as plain text; a number as type falls through
    // to "agent.unknown".
    if (!J::member(*content, "type") || type == "text") {
        // Thinking, sidechain and subagent texts are dropped without a row. An empty subagent
        // string counts as no subagent.
        if (J::isTrue(*content, "thinking") || J::isTrue(*content, "isSidechain"))
            return;
        if (const auto* subagent = J::string(*content, "subagent"); subagent && !subagent->empty())
            return;
        // Blank or missing text doesn't return here, so it falls through to the last branch and
        // gives "agent.text", or "agent.unknown" when there was no type.
        if (const auto* text = J::string(*content, "text"); text && !text::isBlank(*text)) {
            state.append(ChatItem::AgentText{message.id, *text, false}, std::nullopt);
            return;
        }
    }

    if (type == "output") {
        normalizeClaudeOutput(message, *content, state);
    } else if (type == "codex") {
        normalizeCodex(message, J::member(*content, "data"), state);
    } else if (type == "acp") {
        normalizeACP(message, J::member(*content, "data"), state);
    } else if (type == "session") {
        // Data that isn't an object is passed on as an empty envelope, so the envelope's own
        // handling decides what becomes of it.
        const Object* data = J::object(*content, "data");
        normalizeEnvelope(message, data ? *data : emptyObject(), state);
    } else if (type == "event") {
        normalizeLegacyEvent(message, J::member(*content, "data"), state);
    } else {
        state.append(ChatItem::Unknown{message.id, "agent." + type}, std::nullopt);
    }
}

// The envelope is found by the same lookup the receipt scan uses, so both see the same event. It
// is missing only when the content isn't an object.
void MessageNormalizer::normalizeSession(const RawChatMessage& message, NormalizationState& state) {
    if (const Object* envelope = sessionEnvelope(message))
        normalizeEnvelope(message, *envelope, state);
    else
        state.append(ChatItem::Unknown{message.id, "session.invalid"}, std::nullopt);
}

// Receipts change the send state of another message instead of adding a row here; a missing ref is
// passed on as an empty string. Other events end as an item, and an event without a string type as
// "legacy.unknown".
void MessageNormalizer::normalizeLegacyEvent(const RawChatMessage& message, const Value* data,
                                             NormalizationState& state) {
    const Object* object = data ? data->objectValue() : nullptr;
    const Object& event = object ? *object : emptyObject();
    const auto* type = J::string(event, "type");
    if (!type) {
        state.append(ChatItem::Unknown{message.id, "legacy.unknown"}, std::nullopt);
        return;
    }
    const auto* ref = J::string(event, "ref");
    const std::string refText = ref ? *ref : std::string();
    if (*type == "user-message-accepted") {
        state.setSendState(refText, MessageSendState::delivered, std::nullopt);
    } else if (*type == "user-message-rejected") {
        state.setSendState(refText, MessageSendState::failed, optionalString(J::string(event, "reason")));
    } else if (*type == "message") {
        // A service notice needs visible text. Blank or missing text gives an Unknown item instead
        // of an empty line in the chat.
        const auto* text = J::string(event, "message");
        if (text && !text::isBlank(*text))
            state.append(ChatItem::Event{message.id, ChatEventKind::service, *text}, std::nullopt);
        else
            state.append(ChatItem::Unknown{message.id, "legacy.message"}, std::nullopt);
    } else {
        state.append(ChatItem::Unknown{message.id, "legacy." + *type}, std::nullopt);
    }
}

// Reads the decision stored with a tool result. An empty optional means no known decision, which
// is different from a denial; the caller passes it on as such.
std::optional<ApprovalOutcome> MessageNormalizer::approvalOutcome(const Value* permissions) {
    const Object* object = permissions ? permissions->objectValue() : nullptr;
    if (!object)
        return std::nullopt;
    const auto* word = J::string(*object, "result");
    // "decision" is read only when "result" isn't a string. An unfamiliar word in "result" isn't
    // retried: "other" there with "denied" in "decision" gives no outcome.
    if (!word)
        word = J::string(*object, "decision");
    if (!word)
        return std::nullopt;
    // Left without a value because each branch below either sets it or returns. A new branch must
    // do one of the two, or the state is read uninitialised.
    ApprovalState state;
    // Approval for the whole session is reduced to a plain approval; the wider scope isn't kept in
    // the outcome.
    if (*word == "approved" || *word == "approved_for_session")
        state = ApprovalState::approved;
    else if (*word == "denied")
        state = ApprovalState::denied;
    else if (*word == "abort")
        state = ApprovalState::canceled;
    else
        return std::nullopt;
    return ApprovalOutcome{state, optionalString(J::string(*object, "reason"))};
}

} // namespace zentrova::kit
