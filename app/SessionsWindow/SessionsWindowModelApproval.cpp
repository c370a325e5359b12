// The approval card: the prompt read from the selected terminal, which options approve and reject,
// and the answer typed through the injector against the screen the prompt was read from.

#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>

namespace zentrova::app {

using kit::TerminalInjectOption;
using platform::Async;

namespace {

/// The label as matched: trimmed, lower case, one trailing key hint removed.
std::string quickChoice(std::string_view label) {
    std::string value =
        platform::text::lowercased(platform::text::trim(label, platform::text::isSpaceOrNewline));
    for (const std::string_view hint : {" (y)", " (n)", " (esc)", " (enter)"}) {
        if (value.ends_with(hint)) {
            value.erase(value.size() - hint.size());
            break;
        }
    }
    return value;
}

template <std::size_t N>
bool isOneOf(const std::string& value, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

template <typename Match>
std::optional<TerminalInjectOption> single(const std::vector<TerminalInjectOption>& options, Match match) {
    std::optional<TerminalInjectOption> found;
    int count = 0;
    for (const TerminalInjectOption& option : options) {
        if (match(quickChoice(option.label))) {
            found = option;
            ++count;
        }
    }
    return count == 1 ? found : std::nullopt;
}

constexpr std::array<std::string_view, 8> onceWords = {
    "allow once", "yes, allow once", "allow just this once", "仅允许一次", "允许一次", "仅本次允许",
    "允许本次",   "本次允许"};
constexpr std::array<std::string_view, 13> yesWords = {
    "yes",           "allow", "approve", "accept", "continue", "proceed", "yes, proceed",
    "yes, continue", "继续",  "批准",    "同意",   "允许",     "是"};
constexpr std::array<std::string_view, 13> noWords = {
    "no",          "deny", "reject",   "refuse", "cancel", "decline", "do not allow",
    "don't allow", "拒绝", "拒绝本次", "不允许", "否",     "取消"};

} // namespace

std::optional<TerminalInjectOption>
SessionsWindowModel::approveOption(const std::vector<TerminalInjectOption>& options) {
    // A one-time allow wins over a plain yes; two candidates of one pass are ambiguous.
    const auto once = [](const std::string& label) { return isOneOf(label, onceWords); };
    const bool anyOnce = std::any_of(options.begin(), options.end(), [&](const TerminalInjectOption& o) {
        return once(quickChoice(o.label));
    });
    if (anyOnce)
        return single(options, once);
    return single(options, [](const std::string& label) { return isOneOf(label, yesWords); });
}

std::optional<TerminalInjectOption>
SessionsWindowModel::rejectOption(const std::vector<TerminalInjectOption>& options) {
    return single(options, [](const std::string& label) {
        return isOneOf(label, noWords) || label.starts_with("no, and tell ");
    });
}

Async<void> SessionsWindowModel::refreshApprovalOptions(SessionItem item) {
    if (!item.terminal || item.status.value != SessionStatus::Case::waiting) {
        pendingChoice_.set(std::nullopt);
        co_return;
    }
    const Token ticket = selectionTicket_.peek();
    const TerminalObservation observation = co_await c_.injector->observe(item.terminal->target);
    if (selectionTicket_.peek() != ticket || selectedID_.peek() != item.id)
        co_return;
    const std::optional<SessionItem> now = selectedItem();
    if (!now || now->terminal != item.terminal)
        co_return;
    const bool waitingApproval = observation.state == kit::TerminalInjectState::waitingApproval;
    if (waitingApproval && now->status.value == SessionStatus::Case::waiting && observation.approvalPrompt &&
        !observation.approvalPrompt->empty() && observation.screenHash && !observation.screenHash->empty()) {
        pendingChoice_.set(PendingChoice{*item.terminal, *observation.approvalPrompt, observation.options,
                                         *observation.screenHash});
        co_return;
    }
    pendingChoice_.set(std::nullopt);
}

bool SessionsWindowModel::showApprovalCard() const {
    const std::optional<SessionItem> item = selectedItem();
    const std::optional<PendingChoice>& choice = pendingChoice_.get();
    return item && item->status.value == SessionStatus::Case::waiting && choice && item->terminal &&
           *item->terminal == choice->terminal && choice->terminal.target.agent.injectionVerified &&
           !choice->options.empty();
}

void SessionsWindowModel::approve() {
    const std::optional<PendingChoice>& choice = pendingChoice_.peek();
    choose(approveOption(choice ? choice->options : std::vector<TerminalInjectOption>{}));
}

void SessionsWindowModel::reject() {
    const std::optional<PendingChoice>& choice = pendingChoice_.peek();
    choose(rejectOption(choice ? choice->options : std::vector<TerminalInjectOption>{}));
}

void SessionsWindowModel::choose(std::optional<TerminalInjectOption> option) {
    platform::MainQueue::assertCurrent(c_.executor);
    const Token ticket = selectionTicket_.peek();
    const std::optional<PendingChoice> choice = pendingChoice_.peek();
    if (!choice || isSending_.peek())
        return;
    startTask([ticket, choice,
               option = std::move(option)](std::shared_ptr<SessionsWindowModel> self) -> Async<void> {
        if (self->selectionTicket_.peek() != ticket || self->pendingChoice_.peek() != choice)
            co_return;
        co_await self->performChoose(option);
    });
}

Async<void> SessionsWindowModel::performChoose(std::optional<TerminalInjectOption> option) {
    platform::MainQueue::assertCurrent(c_.executor);
    const std::optional<PendingChoice> choice = pendingChoice_.peek();
    if (!option || !choice || !showApprovalCard())
        co_return;
    if (std::find(choice->options.begin(), choice->options.end(), *option) == choice->options.end())
        co_return;
    // Only the recognised approve option, or failing that the reject option, may be sent from the card.
    const std::optional<TerminalInjectOption> approving = approveOption(choice->options);
    const std::optional<TerminalInjectOption> rejecting = rejectOption(choice->options);
    if (option != approving && option != rejecting)
        co_return;
    const std::optional<SessionItem> item = selectedItem();
    if (!item || item->status.value != SessionStatus::Case::waiting || !item->terminal || isSending_.peek())
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    const Token ticket = selectionTicket_.peek();
    isSending_.set(true);
    sendFeedback_.set(std::nullopt);
    TerminalInjectOutcome outcome;
    try {
        outcome = co_await c_.injector->choose(option->digit, option->label, item->terminal->target,
                                               choice->screen);
    } catch (...) {
        isSending_.set(false);
        throw;
    }
    if (selectionTicket_.peek() != ticket) {
        isSending_.set(false);
        co_return;
    }
    if (pendingChoice_.peek() == choice)
        pendingChoice_.set(std::nullopt);
    if (outcome.kind != TerminalInjectOutcome::Kind::sent)
        sendFeedback_.set(sendFailureText(outcome, outcome.reason));
    try {
        co_await performRefresh();
    } catch (...) {
        isSending_.set(false);
        throw;
    }
    isSending_.set(false);
}

} // namespace zentrova::app
