// Account transcripts of daemon sessions: reading the relay's copy into the detail pane and closing
// all account work when the window closes.

#include "app/Sessions/MacSessionWindowModel.hpp"
#include "platform/runtime/MainQueue.hpp"

namespace zentrova::app {

using platform::Async;

bool MacSessionWindowModel::hasAccountReader() const {
    return false;
}

bool MacSessionWindowModel::hasAccountServices() const {
    return false;
}

bool MacSessionWindowModel::showsAccountTranscriptOf(const MacSessionItem&) const {
    return false;
}

std::vector<MacSessionItem>
MacSessionWindowModel::withAccountPresentation(std::vector<MacSessionItem> list) const {
    return list;
}

Async<void> MacSessionWindowModel::readAccountTranscript(MacSessionItem item, bool, bool,
                                                         std::optional<SessionWindowTranscript>) {
    if (!accountReadsEnabled_.peek())
        co_return;
    if (item.source != MacSessionSource::daemon || !item.peltoSessionId || item.peltoSessionId->empty() ||
        !hasAccountReader() || showArchived_.peek()) {
        detail_.set(SessionDetailState::unavailable(unavailableText(item)));
        co_return;
    }
}

void MacSessionWindowModel::closeAccountDetail() {
    platform::MainQueue::assertCurrent(c_.executor);
    accountReadsEnabled_.set(false);
    following_.peek().cancel();
    following_.set(Task{});
    followingID_.set(std::nullopt);
    windowLifetime_.set(newToken());
    selectionTicket_.set(newToken());
    pendingChoice_.set(std::nullopt);
    sendFeedback_.set(std::nullopt);
    phoneContinueNotice_.set(std::nullopt);
    cancelDetailRead(false);
}

// --- account replies ---

MacSessionWindowModel::SendRoute MacSessionWindowModel::currentSendRoute() const {
    return {hasAccountDestination()};
}

bool MacSessionWindowModel::hasAccountDestination() const {
    return false;
}

bool MacSessionWindowModel::awaitsAgentReply(const MacSessionItem&) const {
    return false;
}

Async<std::optional<MacSessionWindowModel::SendResult>> MacSessionWindowModel::sendAccountReply(std::string) {
    co_return std::nullopt;
}

Async<void> MacSessionWindowModel::finishAccountReceipt(const SendResult&) {
    co_return;
}

} // namespace zentrova::app
