// Session-protocol envelopes: texts from either side, service notes and preview offers, slash-command
// records, tool calls and their ends, plans, files in both directions, turn boundaries, stops and send
// receipts. An envelope of a sub-agent feeds only the sub-agent tree.

#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Messages/SlashCommandTextParser.hpp"
#include "kit/Messages/TurnEventText.hpp"
#include "kit/TextRefs/TextRefRenderer.hpp"
#include "platform/text/Text.hpp"

#include <array>

namespace zentrova::kit {

namespace {

namespace text = platform::text;
using J = MessageJSONValue;
using Object = MessageNormalizer::Object;
using Value = MessageNormalizer::Value;

// What an envelope's "t" amounts to once its spellings are merged. A new enumerator needs a row in
// kindOf and a case in normalizeEnvelope.
enum class Kind {
    text,
    service,
    slashCommand,
    toolStart,
    toolEnd,
    plan,
    file,
    turnStart,
    turnEnd,
    stop,
    start,
    accepted,
    rejected
};

std::optional<Kind> kindOf(std::string_view t) {
    static constexpr std::array<std::pair<std::string_view, Kind>, 20> kinds{{
        {"text", Kind::text},
        {"service", Kind::service},
        {"slash-command", Kind::slashCommand},
        {"slash_command", Kind::slashCommand},
        {"tool-call-start", Kind::toolStart},
        {"tool_call_start", Kind::toolStart},
        {"tool-call-end", Kind::toolEnd},
        {"tool_call_end", Kind::toolEnd},
        {"plan", Kind::plan},
        {"todo", Kind::plan},
        {"todo-update", Kind::plan},
        {"file", Kind::file},
        {"turn-start", Kind::turnStart},
        {"turn_start", Kind::turnStart},
        {"turn-end", Kind::turnEnd},
        {"turn_end", Kind::turnEnd},
        {"stop", Kind::stop},
        {"start", Kind::start},
        {"user-message-accepted", Kind::accepted},
        {"user-message-rejected", Kind::rejected},
    }};
    for (const auto& [name, kind] : kinds)
        if (name == t)
            return kind;
    return std::nullopt;
}

std::optional<std::string> stringOf(const Object& object, std::string_view key) {
    if (const auto* value = J::string(object, key))
        return *value;
    return std::nullopt;
}

// Text made only of spaces and newlines counts as absent, so an item never carries blank arguments
// or a blank note.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string trimmed = text::trim(*value, text::isSpaceOrNewline);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// One shared object with static lifetime, so references bound to it in normalizeEnvelope stay
// valid for the whole call.
const Object& emptyObject() {
    static const Object empty;
    return empty;
}

} // namespace

// Turns one envelope into changes of `state`. The order matters: usage is taken first, silent
// service notes are dropped, sub-agent envelopes are diverted, and only then does the kind decide.
// An early return therefore never loses usage figures.
void MessageNormalizer::normalizeEnvelope(const RawChatMessage& message, const Object& envelope,
                                          NormalizationState& state) {
    const Object* evObject = J::object(envelope, "ev");
    const Object& ev = evObject ? *evObject : emptyObject();
    // An envelope without a role is read as the agent's, one without a type as "unknown", and one
    // without an id borrows the id of the message around it.
    const std::string role = stringOf(envelope, "role").value_or("agent");
    const std::string t = stringOf(ev, "t").value_or("unknown");
    const std::string envelopeId = stringOf(envelope, "id").value_or(message.id);

    const Object* usage = J::object(envelope, "usage");
    // The event's own usage is read only when the envelope has no usage object. The two are never
    // added together, which would count the same tokens twice if both carried them.
    if (!usage)
        usage = J::object(ev, "usage");
    if (usage && !usage->empty())
        state.usage.absorb(*usage);

    std::optional<PreviewProposal> preview;
    // Parsed this early because the filter below must let a preview offer through even when it has
    // no text.
    if (t == "service" && role == "agent")
        preview = PreviewProposal::parse(envelopeId, ev);

    // Drops an agent's service note that belongs to no turn and says nothing. A note with the text
    // "  " and no turn is dropped, but with a turn id it goes on and becomes a service event.
    if (role == "agent" && t == "service" && !preview) {
        const auto* turn = J::string(envelope, "turn");
        const auto* said = J::string(ev, "text");
        if ((!turn || turn->empty()) && (!said || text::isBlank(*said)))
            return;
    }

    // Must come before the kind is looked up: otherwise a sub-agent's texts and tool calls would
    // also land in the main conversation.
    if (const auto* subagent = J::string(envelope, "subagent"); subagent && !subagent->empty()) {
        state.recordSubagentEnvelope(message, envelope, ev, *subagent);
        return;
    }

    const auto kind = kindOf(t);
    if (!kind) {
        // An unrecognized type stays visible: "foo" is recorded as "session.foo", and a missing
        // type as "session.unknown".
        state.append(ChatItem::Unknown{envelopeId, "session." + t}, std::nullopt);
        return;
    }
    switch (*kind) {
    case Kind::text: {
        if (role == "user") {
            const Value* given = J::member(ev, "text");
            Object content;
            content.emplace("text", given ? *given : Value(std::string()));
            // The user's text is repacked as a plain user message and handed to normalizeUser, so
            // both ways of receiving it share one set of rules. It takes the envelope's id, keeps
            // the sequence number and local id of the outer message, and uses the envelope's time
            // when there is one.
            RawChatMessage user{envelopeId,
                                message.seq,
                                message.localId,
                                J::integer(envelope, "time").value_or(message.createdAt),
                                "user",
                                MessageJSONValue(Value(std::move(content))),
                                false};
            normalizeUser(user, state);
        } else {
            // Any role other than "user" ends here, not only "agent".
            state.append(
                ChatItem::AgentText{envelopeId, stringOf(ev, "text").value_or(""), J::isTrue(ev, "thinking")},
                std::nullopt);
        }
        return;
    }
    case Kind::service:
        if (preview) {
            std::string id = preview->id;
            state.append(ChatItem::PreviewProposalItem{std::move(id), std::move(*preview)}, std::nullopt);
        } else {
            state.append(
                ChatItem::Event{envelopeId, ChatEventKind::service, stringOf(ev, "text").value_or("")},
                std::nullopt);
        }
        return;
    case Kind::slashCommand: {
        const std::string command = text::trim(stringOf(ev, "command").value_or(""), text::isSpaceOrNewline);
        // A record without a command has nothing to show and is dropped, even if it has output.
        if (command.empty())
            return;
        bool isError = stringOf(ev, "stream") == "stderr";
        bool truncated = J::isTrue(ev, "truncated");
        std::optional<std::string> output;
        if (const auto* raw = J::string(ev, "output")) {
            // The error and truncation marks come from two places, the event and the bounding of
            // its output. They are combined with "or", so neither can clear what the other
            // reported.
            auto bounded = SlashCommandTextParser::bound(*raw, false);
            output = std::move(bounded.text);
            isError = isError || bounded.isError;
            truncated = truncated || bounded.truncated;
        }
        state.append(ChatItem::SlashCommand{envelopeId, command, trimmedOrNone(stringOf(ev, "args")),
                                            std::move(output), isError, truncated},
                     std::nullopt);
        return;
    }
    case Kind::toolStart: {
        const auto name = stringOf(ev, "name");
        const Object* given = J::object(ev, "args");
        const Object& args = given ? *given : emptyObject();
        // A tool call may itself carry a plan. The plan is updated under the same id that the plan
        // case uses, so both sources feed one plan, and the call still gets its tool entry below.
        if (auto plan = planItem(name, args))
            state.upsertPlan("plan-current", std::move(plan->first), std::move(plan->second));
        state.upsertTool(envelopeId, stringOf(ev, "call"), name.value_or("unknown"), args,
                         stringOf(ev, "description"), stringOf(ev, "title"),
                         toolCallSummaryProjection(J::member(ev, "summary")));
        return;
    }
    case Kind::toolEnd:
        // "call" is the same field the start event passes to upsertTool, which is what ties an end
        // to its start.
        state.completeTool(envelopeId, stringOf(ev, "call"), J::member(ev, "result"),
                           J::isTrue(ev, "isError"), std::nullopt,
                           toolCallSummaryProjection(J::member(ev, "summary")));
        return;
    case Kind::plan: {
        const Object* planObject = J::object(ev, "plan");
        const Array* list = J::array(ev, "entries");
        if (!list)
            list = J::array(ev, "todos");
        if (!list)
            list = J::array(ev, "plan");
        if (!list && planObject)
            list = J::array(*planObject, "entries");
        if (!list && planObject)
            list = J::array(*planObject, "todos");
        static const Array none;
        auto entries = planEntries(list ? *list : none);
        // No entries means no update, so an envelope that cannot be read does not wipe the plan
        // already shown.
        if (entries.empty())
            return;
        state.upsertPlan("plan-current", std::move(entries), stringOf(ev, "explanation"));
        return;
    }
    case Kind::file: {
        const std::string name = stringOf(ev, "name").value_or("file");
        const std::int64_t size = J::integer(ev, "size").value_or(0);
        // Direction decides the item: a file from the agent becomes an incoming file, any other an
        // attachment. "from" can mark a file as the agent's even when the role says otherwise.
        if (role == "agent" || stringOf(ev, "from") == "agent") {
            std::vector<std::string> refs;
            if (const auto* given = J::array(ev, "refs"))
                for (const auto& element : *given)
                    if (const auto* ref = element.stringValue())
                        refs.push_back(*ref);
            // The single "ref" is a fallback for events whose "refs" gave no string; when both are
            // present, "refs" wins.
            if (refs.empty())
                if (const auto* ref = J::string(ev, "ref"); ref && !ref->empty())
                    refs.push_back(*ref);
            IncomingFile file{envelopeId,
                              name,
                              size,
                              stringOf(ev, "mimeType"),
                              std::move(refs),
                              trimmedOrNone(stringOf(ev, "note"))};
            state.append(ChatItem::IncomingFileItem{envelopeId, std::move(file)}, std::nullopt);
        } else {
            const Object* image = J::object(ev, "image");
            // Width and height stay absent when the event has no image object, which keeps a plain
            // file distinct from a picture of size zero.
            state.append(ChatItem::Attachment{envelopeId, name, size,
                                              image ? J::integer(*image, "width") : std::nullopt,
                                              image ? J::integer(*image, "height") : std::nullopt,
                                              stringOf(ev, "ref").value_or("")},
                         std::nullopt);
        }
        return;
    }
    case Kind::turnStart:
        // Tool calls still open from earlier are settled before the event is appended, as they are
        // at a turn's end and at a stop.
        state.settleRunningTools();
        state.append(
            ChatItem::Event{envelopeId, ChatEventKind::turnStart, std::string(TurnEventText::started)},
            std::nullopt);
        return;
    case Kind::turnEnd: {
        const std::string status = stringOf(ev, "status").value_or("completed");
        // Only "failed" and "cancelled" change the wording; a missing status or any other one is
        // shown as completed.
        std::string_view shown = TurnEventText::completed;
        if (status == "failed")
            shown = TurnEventText::failed;
        else if (status == "cancelled")
            shown = TurnEventText::cancelled;
        state.settleRunningTools();
        std::optional<std::string> reason;
        if (status == "failed") {
            // The failure text from the event is preferred, and the general message is used when
            // it gives none, so `reason` is always set for a failed turn.
            reason = TextRefRenderer::failureText(ev);
            if (!reason)
                reason = KitResources::tr("本轮处理失败");
        } else if (status == "cancelled") {
            reason = KitResources::tr("本轮已取消");
        }
        // Sub-agents still running are marked failed only when the turn failed or was cancelled. A
        // completed turn leaves `reason` empty and does not touch them.
        if (reason)
            state.subagentBuilder.markRunningFailed(*reason, message.seq, message.createdAt);
        state.append(ChatItem::Event{envelopeId, ChatEventKind::turnEnd, std::string(shown)}, std::nullopt);
        return;
    }
    case Kind::stop:
        state.settleRunningTools();
        state.append(ChatItem::Event{envelopeId, ChatEventKind::stopped, std::string(TurnEventText::stopped)},
                     std::nullopt);
        return;
    // Listed as a kind so that it is not reported as unknown. It adds no item, though any usage it
    // carried was taken above.
    case Kind::start:
        return;
    case Kind::accepted:
        // A receipt adds no item; it changes the send state of the message named by "ref". A
        // rejection also passes on its reason, if it has one.
        state.setSendState(stringOf(ev, "ref").value_or(""), MessageSendState::delivered, std::nullopt);
        return;
    case Kind::rejected:
        state.setSendState(stringOf(ev, "ref").value_or(""), MessageSendState::failed,
                           stringOf(ev, "reason"));
        return;
    }
}

} // namespace zentrova::kit
