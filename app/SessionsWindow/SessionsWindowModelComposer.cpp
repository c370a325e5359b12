// The composer: one draft per session (store or memory, saved 300 ms after typing stops), why a send
// is blocked, and the send into the agent's terminal with its settling against a moved selection or a
// closed window.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::app {

using platform::Async;

namespace {
std::string trimmed(const std::string& value) {
    return platform::text::trim(value, platform::text::isSpaceOrNewline);
}
} // namespace

// --- drafts ---

std::string SessionsWindowModel::storedDraft(const std::string& sessionID) const {
    if (c_.drafts)
        return c_.drafts->load(sessionID);
    const auto& memory = memoryDrafts_.peek();
    const auto found = memory.find(sessionID);
    return found == memory.end() ? std::string() : found->second;
}

void SessionsWindowModel::saveDraft(const std::string& text, const std::string& sessionID) {
    if (c_.drafts) {
        c_.drafts->save(text, sessionID);
        return;
    }
    memoryDrafts_.update([&](std::map<std::string, std::string>& memory) {
        if (text.empty())
            memory.erase(sessionID);
        else
            memory[sessionID] = text;
    });
}

void SessionsWindowModel::loadDraftForSelection() {
    const std::optional<std::string> selected = selectedID_.peek();
    if (!selected) {
        draft_.set("");
        draftSessionID_.set(std::nullopt);
        return;
    }
    if (draftSessionID_.peek() || c_.drafts) {
        draftSessionID_.set(selected);
        draft_.set(storedDraft(*selected));
        return;
    }
    // Text typed before anything was selected becomes the first selected session's draft.
    draftSessionID_.set(selected);
    if (draft_.peek().empty())
        draft_.set(storedDraft(*selected));
}

void SessionsWindowModel::draftDidChange() {
    platform::MainQueue::assertCurrent(c_.executor);
    if (!draftSessionID_.peek() || !c_.drafts)
        return;
    std::string session = *draftSessionID_.peek();
    std::string text = draft_.peek();
    draftSaveTask_.peek().cancel();
    draftSaveTask_.set(startTask([session = std::move(session), text = std::move(text)](
                                     std::shared_ptr<SessionsWindowModel> self) -> Async<void> {
        co_await self->sleeper_->sleepUnlessCancelled(draftSaveDelay);
        co_await platform::throwIfCancelled();
        self->c_.drafts->save(text, session);
    }));
}

void SessionsWindowModel::flushDraft() {
    draftSaveTask_.peek().cancel();
    draftSaveTask_.set(Task{});
    const std::optional<std::string> session =
        draftSessionID_.peek() ? draftSessionID_.peek() : selectedID_.peek();
    if (session)
        saveDraft(draft_.peek(), *session);
}

// --- block reason ---

std::optional<std::string> SessionsWindowModel::composerBlockReason() const {
    const std::optional<SessionItem> item = selectedItem();
    if (!item)
        return AppResources::tr("请选择左侧的会话");
    if (hasAccountDestination())
        return std::nullopt;
    using Case = SessionStatus::Case;
    const Case status = item->status.value;
    if (!item->terminal) {
        if (item->source != SessionSource::daemon)
            return AppResources::tr("该会话不能从电脑发送");
        if (const std::optional<std::string>& note = accountNote_.get())
            return *note;
        switch (status) {
        case Case::done:
        case Case::idle:
        case Case::failed:
        case Case::offline:
        case Case::possiblyStuck:
            return AppResources::tr("请在手机上继续回复");
        case Case::waiting:
            return AppResources::tr("请在手机上确认");
        case Case::running:
            break;
        }
        if (item->replyTarget)
            return AppResources::tr("请在手机上继续回复");
        if (awaitsAgentReply(*item))
            return AppResources::tr("等助手回复后再发");
        return AppResources::tr("请在手机上继续回复");
    }
    const TerminalAgent& agent = item->terminal->target.agent;
    if (status != Case::waiting) {
        if (agent.injectionVerified)
            return std::nullopt;
        if (agent.readOnlyReason)
            return *agent.readOnlyReason;
        return AppResources::tr("该智能体暂不支持从电脑发送");
    }
    if (showApprovalCard())
        return AppResources::tr("请先处理上面的请求");
    return AppResources::tr("请在原窗口确认");
}

bool SessionsWindowModel::canSend() const {
    if (isSending_.get() || composerBlockReason())
        return false;
    return !trimmed(draft_.get()).empty();
}

// --- sending ---

void SessionsWindowModel::sendDraft() {
    platform::MainQueue::assertCurrent(c_.executor);
    if (!canSend())
        return;
    const Token ticket = selectionTicket_.peek();
    const std::string text = draft_.peek();
    const std::optional<SessionItem> item = selectedItem();
    std::optional<SessionTerminalRef> terminal = item ? item->terminal : std::nullopt;
    const SendRoute route = currentSendRoute();
    startTask([ticket, text, terminal = std::move(terminal),
               route](std::shared_ptr<SessionsWindowModel> self) -> Async<void> {
        if (self->selectionTicket_.peek() != ticket || self->draft_.peek() != text)
            co_return;
        const std::optional<SessionItem> now = self->selectedItem();
        const std::optional<SessionTerminalRef> nowTerminal = now ? now->terminal : std::nullopt;
        if (nowTerminal != terminal || self->currentSendRoute() != route) {
            self->sendFeedback_.set(AppResources::tr("对话有更新，看看再发"));
            co_return;
        }
        co_await self->performSendDraft();
    });
}

Async<void> SessionsWindowModel::performSendDraft() {
    platform::MainQueue::assertCurrent(c_.executor);
    const std::string sent = trimmed(draft_.peek());
    const std::optional<SessionItem> found = selectedItem();
    if (!canSend() || sent.empty() || !found)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    const SessionItem item = *found;
    const std::string session = draftSessionID_.peek().value_or(item.id);
    const std::string original = draft_.peek();
    const Token lifetime = windowLifetime_.peek();
    isSending_.set(true);
    sendFeedback_.set(std::nullopt);

    SendResult result;
    try {
        std::optional<SendResult> account = co_await sendAccountReply(sent);
        if (account) {
            result = std::move(*account);
        } else {
            if (!item.terminal) {
                isSending_.set(false);
                co_return;
            }
            const TerminalInjectOutcome outcome = co_await c_.injector->send(sent, item.terminal->target);
            if (outcome.kind != TerminalInjectOutcome::Kind::sent)
                result.notice = sendFailureText(outcome, outcome.reason);
        }
    } catch (...) {
        isSending_.set(false);
        throw;
    }

    if (windowLifetime_.peek() != lifetime) {
        isSending_.set(false);
        co_return;
    }
    const std::optional<std::string> current =
        draftSessionID_.peek() ? draftSessionID_.peek() : selectedID_.peek();
    const bool onScreen = current == session;
    if (onScreen && !result.notice) {
        if (draft_.peek() == original) {
            draftSaveTask_.peek().cancel();
            draft_.set("");
            saveDraft("", session);
        }
        sendFeedback_.set(std::nullopt);
    } else if (onScreen) {
        saveDraft(draft_.peek(), session);
        sendFeedback_.set(result.notice);
    } else if (!result.notice) {
        if (storedDraft(session) == original)
            saveDraft("", session);
    } else {
        isSending_.set(false);
        co_return;
    }
    try {
        co_await finishAccountReceipt(result);
        if (onScreen && windowLifetime_.peek() == lifetime && result.reload && selectedID_.peek() == item.id)
            co_await reloadSelection(true);
    } catch (...) {
        isSending_.set(false);
        throw;
    }
    isSending_.set(false);
}

std::string SessionsWindowModel::sendFailureText(const TerminalInjectOutcome& outcome,
                                                 const std::string& reason) {
    if (reason == "option-changed")
        return AppResources::tr("请求已变化，请重新确认");
    constexpr std::string_view statePrefix = "state:";
    if (reason.starts_with(statePrefix)) {
        const std::string state = reason.substr(statePrefix.size());
        if (state == "busy")
            return AppResources::tr("智能体正在工作，等它空闲后再发");
        if (state == "not-attached")
            return AppResources::tr("终端已关闭，请先在终端中打开该会话");
        if (state == "unsupported" || state == "unknown")
            return AppResources::tr("无法读取终端屏幕，请在终端里直接发送");
        return AppResources::tr("终端当前状态不能发送（%@）", {state});
    }
    switch (outcome.kind) {
    case TerminalInjectOutcome::Kind::refused:
        return AppResources::tr("发送被拒绝：%@", {reason});
    case TerminalInjectOutcome::Kind::failed:
        return AppResources::tr("发送失败：%@", {reason});
    case TerminalInjectOutcome::Kind::sent:
        break;
    }
    return {};
}

} // namespace zentrova::app
