#include "kit/Inject/TerminalInjectRequest.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectChoice.hpp"
#include "kit/Inject/TerminalInjectJson.hpp"
#include "kit/Inject/TerminalSelectionMenu.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using inject_json::putOptional;
using Kind = TerminalInjectRequest::Kind;

namespace {

TerminalInjectRequest fresh(Kind kind, platform::Clock::WallTime now) {
    TerminalInjectRequest r;
    r.id = TerminalInject::newRequestID();
    r.kind = kind;
    r.createdAt = TerminalInject::nowMilliseconds(now);
    return r;
}

/// true → absent, false → false: the flag travels only when it departs from its default.
std::optional<bool> onlyFalse(bool value) {
    return value ? std::nullopt : std::optional<bool>(false);
}

std::optional<bool> onlyTrue(bool value) {
    return value ? std::optional<bool>(true) : std::nullopt;
}

} // namespace

TerminalInjectRequest TerminalInjectRequest::message(std::string text, bool clearDraft,
                                                     std::vector<TerminalInjectAttachment> attachments,
                                                     bool queueIfBusy, bool reopen, bool noteRoom,
                                                     platform::Clock::WallTime now) {
    auto r = fresh(Kind::send, now);
    r.text = std::move(text);
    r.clearDraft = onlyTrue(clearDraft);
    if (!attachments.empty())
        r.attachments = std::move(attachments);
    r.waitForIdle = onlyTrue(queueIfBusy);
    r.reopen = onlyTrue(reopen);
    r.noteRoom = onlyFalse(noteRoom);
    return r;
}

TerminalInjectRequest TerminalInjectRequest::noteAck(std::string noteId, platform::Clock::WallTime now) {
    auto r = fresh(Kind::noteAck, now);
    r.text = std::move(noteId);
    return r;
}

TerminalInjectRequest TerminalInjectRequest::handoff(bool waitForIdle, platform::Clock::WallTime now) {
    auto r = fresh(Kind::handoff, now);
    r.waitForIdle = waitForIdle;
    return r;
}

TerminalInjectRequest TerminalInjectRequest::handoffCancel(std::string requestId,
                                                           platform::Clock::WallTime now) {
    auto r = fresh(Kind::handoffCancel, now);
    r.text = std::move(requestId);
    return r;
}

TerminalInjectRequest TerminalInjectRequest::interrupt(bool noteRoom, platform::Clock::WallTime now) {
    auto r = fresh(Kind::interrupt, now);
    r.noteRoom = onlyFalse(noteRoom);
    return r;
}

TerminalInjectRequest TerminalInjectRequest::snapshot(platform::Clock::WallTime now) {
    return fresh(Kind::snapshot, now);
}

TerminalInjectRequest TerminalInjectRequest::choice(const TerminalInjectOption& option,
                                                    platform::Clock::WallTime now) {
    auto r = fresh(Kind::choose, now);
    r.digit = option.digit;
    r.label = option.label;
    return r;
}

TerminalInjectRequest TerminalInjectRequest::choiceAnswer(const TerminalInjectChoice& choice,
                                                          std::vector<std::string> digits,
                                                          std::optional<std::string> custom,
                                                          platform::Clock::WallTime now) {
    auto r = fresh(Kind::choose, now);
    r.choiceID = choice.id;
    r.choiceStep = choice.step;
    r.digits = std::move(digits);
    r.text = std::move(custom);
    return r;
}

TerminalInjectRequest TerminalInjectRequest::menuAnswer(const TerminalSelectionMenu& menu,
                                                        TerminalMenuRequest::Action action,
                                                        std::optional<int> optionIndex,
                                                        std::optional<std::string> text,
                                                        platform::Clock::WallTime now) {
    auto r = fresh(Kind::choose, now);
    r.menu = TerminalMenuRequest{.menuID = menu.id, .action = action, .optionIndex = optionIndex};
    r.text = std::move(text);
    return r;
}

std::chrono::seconds TerminalInjectRequest::lifetime() const {
    if (kind == Kind::send && waitForIdle == true)
        return TerminalInject::queuedLifetime;
    return TerminalInject::requestLifetime;
}

bool TerminalInjectRequest::isExpired(platform::Clock::WallTime now) const {
    auto age = TerminalInject::age(TerminalInject::nowMilliseconds(now), createdAt);
    return !age || *age > lifetime();
}

void to_json(platform::Json& j, const TerminalInjectRequest& v) {
    j = platform::Json{{"id", v.id},
                       {"kind", std::string(terminalInjectRequestKindNames.name(v.kind))},
                       {"createdAt", v.createdAt}};
    putOptional(j, "text", v.text);
    putOptional(j, "digit", v.digit);
    putOptional(j, "label", v.label);
    putOptional(j, "waitForIdle", v.waitForIdle);
    putOptional(j, "clearDraft", v.clearDraft);
    putOptional(j, "attachments", v.attachments);
    putOptional(j, "file", v.file);
    putOptional(j, "reopen", v.reopen);
    putOptional(j, "choiceID", v.choiceID);
    putOptional(j, "choiceStep", v.choiceStep);
    putOptional(j, "choiceChat", v.choiceChat);
    putOptional(j, "digits", v.digits);
    putOptional(j, "menu", v.menu);
    putOptional(j, "noteRoom", v.noteRoom);
}

void from_json(const platform::Json& j, TerminalInjectRequest& v) {
    json::requireObject(j, "terminal inject request");
    TerminalInjectRequest out;
    out.id = json::requiredString(j, "id");
    out.kind = inject_json::requiredEnum(j, "kind", terminalInjectRequestKindNames);
    out.createdAt = json::requiredInt(j, "createdAt");
    out.text = json::optionalString(j, "text");
    out.digit = json::optionalString(j, "digit");
    out.label = json::optionalString(j, "label");
    out.waitForIdle = json::optionalBool(j, "waitForIdle");
    out.clearDraft = json::optionalBool(j, "clearDraft");
    if (const auto* list = inject_json::optionalArray(j, "attachments"))
        out.attachments = inject_json::decodeList<TerminalInjectAttachment>(*list);
    if (const auto* file = inject_json::optionalObject(j, "file"))
        out.file = TerminalInjectFileRecord::of(*file);
    out.reopen = json::optionalBool(j, "reopen");
    out.choiceID = json::optionalString(j, "choiceID");
    out.choiceStep = json::optionalString(j, "choiceStep");
    out.choiceChat = json::optionalBool(j, "choiceChat");
    out.digits = json::optionalStrings(j, "digits");
    if (const auto* menu = inject_json::optionalObject(j, "menu"))
        out.menu = menu->get<TerminalMenuRequest>();
    out.noteRoom = json::optionalBool(j, "noteRoom");
    v = std::move(out);
}

} // namespace zentrova::kit
