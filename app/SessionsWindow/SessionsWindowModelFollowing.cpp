// Account transcripts of daemon sessions: reading the relay's copy into the detail pane, following it
// live while it stays selected, earlier pages, read marks of displayed replies, the account replies of
// the composer, and closing all account work when the window closes.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/AccountTranscriptIssue.hpp"
#include "app/SessionsWindow/DisplayedReplyReporting.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace zentrova::app {

using platform::Async;
using namespace std::chrono_literals;

namespace {

constexpr auto followDebounce = 180ms;
constexpr auto readingPoll = 60ms;
constexpr std::array<std::chrono::seconds, 2> reportRetries = {std::chrono::seconds(2),
                                                               std::chrono::seconds(8)};

std::string trimmedText(const std::string& value) {
    return platform::text::trim(value, platform::text::isSpaceOrNewline);
}

Async<SessionWindowTranscript> readThrough(std::shared_ptr<AccountTranscriptReading> reader, std::string id,
                                           std::optional<SessionWindowTranscript> previous,
                                           AccountTranscriptRequest request) {
    co_return co_await reader->read(std::move(id), std::move(previous), request);
}

Async<AccountReplyResult> replyThrough(std::shared_ptr<AccountReplySending> sender, std::string text,
                                       AccountReplyTarget target, AccountTranscriptVersion version) {
    co_return co_await sender->send(std::move(text), std::move(target), std::move(version));
}

bool sameLowercased(const std::string& a, const std::string& b) {
    return platform::text::lowercased(a) == platform::text::lowercased(b);
}

} // namespace

bool SessionsWindowModel::hasAccountReader() const {
    return c_.accountReader != nullptr;
}

bool SessionsWindowModel::hasAccountServices() const {
    return c_.accountReader && c_.accountSender;
}

const SessionWindowTranscript* SessionsWindowModel::shownAccountTranscript() const {
    const auto* transcript = std::get_if<SessionWindowTranscript>(&detail_.peek().value);
    return transcript && transcript->accountVersion ? transcript : nullptr;
}

bool SessionsWindowModel::showsAccountTranscriptOf(const SessionItem& item) const {
    const SessionWindowTranscript* shown = shownAccountTranscript();
    return shown && item.peltoSessionId && shown->accountVersion->id == *item.peltoSessionId;
}

std::optional<std::size_t>
SessionsWindowModel::accountPresentedIndex(const std::vector<SessionItem>& list) const {
    const auto* shown = std::get_if<SessionWindowTranscript>(&detail_.get().value);
    if (!shown || !shown->accountVersion)
        return std::nullopt;
    const std::optional<std::string>& selected = selectedID_.get();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == selected && list[i].peltoSessionId == shown->accountVersion->id)
            return i;
    return std::nullopt;
}

void SessionsWindowModel::presentAccount(SessionItem& item) const {
    const auto* shown = std::get_if<SessionWindowTranscript>(&detail_.get().value);
    if (!shown || !shown->accountVersion)
        return;
    if (shown->accountTitle)
        item.title = *shown->accountTitle;
    item.showingAnswer = !shown->awaitingLatestMessage() && !shown->messages.empty() &&
                         shown->messages.back().kind == SessionWindowMessage::Kind::agent;
    if (shown->accountAgent && sameLowercased(shown->accountAgent->flavor, item.agentId))
        item.agentName = shown->accountAgent->name;
}

std::vector<SessionItem> SessionsWindowModel::withAccountPresentation(std::vector<SessionItem> list) const {
    if (const auto index = accountPresentedIndex(list))
        presentAccount(list[*index]);
    return list;
}

// --- reading ---

Async<void> SessionsWindowModel::readAccountTranscript(SessionItem item, bool force, bool earlier,
                                                       std::optional<SessionWindowTranscript> localFallback) {
    if (!accountReadsEnabled_.peek())
        co_return;
    if (item.source != SessionSource::daemon || !item.peltoSessionId || item.peltoSessionId->empty() ||
        !hasAccountReader() || showArchived_.peek()) {
        detail_.set(SessionDetailState::unavailable(unavailableText(item)));
        co_return;
    }
    const std::string id = *item.peltoSessionId;
    if (readingID_.peek() == id)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    std::optional<SessionWindowTranscript> previous;
    if (showsAccountTranscriptOf(item))
        previous = *shownAccountTranscript();
    if (!previous) {
        if (!localFallback)
            detail_.set(SessionDetailState::loading());
        else
            detail_.set(SessionDetailState::loaded(*localFallback));
    }
    cancelDetailRead(previous || localFallback);
    const Token ticket = detailRequest_.peek();
    readingID_.set(id);
    const AccountTranscriptRequest request = earlier ? AccountTranscriptRequest::earlier
                                             : force ? AccountTranscriptRequest::retry
                                                     : AccountTranscriptRequest::refresh;

    std::shared_ptr<AccountTranscriptReading> reader = c_.accountReader;
    std::optional<SessionWindowTranscript> prior = previous;
    const platform::SharedTask<SessionWindowTranscript> read =
        platform::SharedTask<SessionWindowTranscript>::start(
            c_.executor, [reader, id, prior, request]() { return readThrough(reader, id, prior, request); });
    Task handle;
    handle.serial = ++nextTaskSerial_;
    handle.stop = [read] { read.cancel(); };
    accountRead_.set(handle);

    std::optional<SessionWindowTranscript> transcript;
    std::optional<AccountTranscriptIssue::Code> issue;
    bool cancelled = false;
    try {
        transcript = co_await read.result();
    } catch (const AccountTranscriptIssue& error) {
        issue = error.code;
    } catch (...) {
        if (platform::isCancellation(std::current_exception()))
            cancelled = true;
        else
            issue = AccountTranscriptIssue::Code::unavailable;
    }
    const auto stillCurrent = [&] {
        if (detailRequest_.peek() != ticket)
            return false;
        const std::optional<SessionItem> now = selectedItem();
        return now && now->id == item.id && now->peltoSessionId == item.peltoSessionId;
    };
    if (!stillCurrent())
        co_return;
    if (cancelled)
        throw platform::CancellationError();

    // A reply typed here that the transcript now shows clears the composer and settles its receipt.
    const std::string takenDraft = draft_.peek();
    const std::string trimmed = trimmedText(takenDraft);
    std::set<std::string> confirmed;
    if (!trimmed.empty() && !sendingAccountReply_.peek().isPresent() && transcript &&
        transcript->accountVersion && transcript->accountVersion->id == id && c_.accountSender) {
        try {
            confirmed = co_await c_.accountSender->confirmedIDs(*transcript);
        } catch (...) {
            if (platform::isCancellation(std::current_exception()))
                throw;
            confirmed.clear();
        }
        if (!stillCurrent())
            co_return;
    }
    readingID_.set(std::nullopt);
    accountRead_.set(Task{});

    if (!transcript) {
        const bool onScreen = previous || localFallback;
        if (*issue == AccountTranscriptIssue::Code::offline && onScreen) {
            accountNote_.set(AppResources::tr("已离线，显示上次收到的消息"));
        } else if (*issue == AccountTranscriptIssue::Code::offline) {
            detail_.set(SessionDetailState::unavailable(AccountTranscriptIssue(*issue).hint()));
        } else {
            accountNote_.set(std::nullopt);
            following_.peek().cancel();
            following_.set(Task{});
            followingID_.set(std::nullopt);
            if (*issue == AccountTranscriptIssue::Code::notSignedIn && localFallback)
                detail_.set(SessionDetailState::loaded(*localFallback));
            else
                detail_.set(SessionDetailState::unavailable(AccountTranscriptIssue(*issue).hint()));
        }
        co_return;
    }

    const SessionWindowTranscript& t = *transcript;
    const bool awaiting = t.awaitingLatestMessage();
    accountNote_.set(awaiting ? std::optional(AppResources::tr("正在同步新消息…")) : std::nullopt);
    if (awaiting || !t.messages.empty() || (t.accountPages && t.accountPages->before()))
        detail_.set(SessionDetailState::loaded(t));
    else if (localFallback)
        detail_.set(SessionDetailState::loaded(*localFallback));
    else
        detail_.set(SessionDetailState::unavailable(AppResources::tr("还没有可显示的消息")));
    if (t.accountVersion && t.accountVersion->id == id)
        follow(*t.accountVersion);

    if (confirmed.empty() || !t.accountVersion || !c_.accountSender)
        co_return;
    if (draft_.peek() == takenDraft) {
        for (const SessionWindowMessage& message : t.messages) {
            if (message.kind == SessionWindowMessage::Kind::user && message.text == trimmed &&
                message.accountLocalID && confirmed.contains(*message.accountLocalID)) {
                draftSaveTask_.peek().cancel();
                draft_.set("");
                saveDraft("", draftSessionID_.peek().value_or(item.id));
                sendFeedback_.set(std::nullopt);
                break;
            }
        }
    }
    co_await c_.accountSender->finish(confirmed, *t.accountVersion);
}

// --- following ---

void SessionsWindowModel::follow(const AccountTranscriptVersion& version) {
    if (!accountReadsEnabled_.peek() || !c_.accountChanges || followingID_.peek() == version.id)
        return;
    following_.peek().cancel();
    following_.set(Task{});
    followingID_.set(std::nullopt);
    const Token ticket = selectionTicket_.peek();
    followingID_.set(version.id);
    auto stream = std::make_shared<ConversationTickStream>(c_.accountChanges->stream(version));
    std::weak_ptr<SessionsWindowModel> weak = weak_from_this();
    SelectedConversationChanges changes = *c_.accountChanges;
    platform::Sleeper* sleeper = sleeper_;
    Task task;
    task.serial = ++nextTaskSerial_;
    task.handle = platform::Runtime::spawn(c_.executor, [weak, stream, version, ticket, changes, sleeper]() {
        return followLoop(weak, stream, version, ticket, changes, sleeper);
    });
    following_.set(std::move(task));
}

Async<void> SessionsWindowModel::followLoop(std::weak_ptr<SessionsWindowModel> weak,
                                            std::shared_ptr<ConversationTickStream> stream,
                                            AccountTranscriptVersion version, Token ticket,
                                            SelectedConversationChanges changes, platform::Sleeper* sleeper) {
    try {
        while (co_await stream->next()) {
            if (!co_await sleeper->sleepUnlessCancelled(followDebounce))
                co_return;
            for (;;) {
                {
                    std::shared_ptr<SessionsWindowModel> self = weak.lock();
                    if (!self)
                        co_return;
                    if (self->readingID_.peek() != version.id)
                        break;
                }
                if (!co_await sleeper->sleepUnlessCancelled(readingPoll))
                    co_return;
            }
            co_await platform::throwIfCancelled();
            std::shared_ptr<SessionsWindowModel> self = weak.lock();
            if (!self || self->selectionTicket_.peek() != ticket)
                co_return;
            co_await self->refreshSelectedConversation(version.id, ticket, changes);
        }
        co_await platform::throwIfCancelled();
    } catch (...) {
        co_return;
    }
    std::shared_ptr<SessionsWindowModel> self = weak.lock();
    if (self && self->selectionTicket_.peek() == ticket) {
        self->followingID_.set(std::nullopt);
        self->following_.set(Task{});
    }
}

Async<void> SessionsWindowModel::refreshSelectedConversation(std::string id, Token ticket,
                                                             SelectedConversationChanges changes) {
    if (!accountReadsEnabled_.peek())
        co_return;
    const std::optional<SessionItem> selected = selectedItem();
    if (!selected || selected->peltoSessionId != id || showArchived_.peek())
        co_return;
    const std::optional<std::vector<DaemonSessionChild>> children =
        changes.list ? co_await changes.list() : std::optional<std::vector<DaemonSessionChild>>();
    std::vector<DaemonSessionChild> matches;
    if (children)
        for (const DaemonSessionChild& child : *children)
            if (child.peltoSessionId == id)
                matches.push_back(child);
    co_await platform::throwIfCancelled();
    if (selectionTicket_.peek() != ticket || followingID_.peek() != id || !accountReadsEnabled_.peek() ||
        items_.peek().empty())
        co_return;
    const auto& list = items_.peek();
    const auto found = std::find_if(list.begin(), list.end(), [&](const SessionItem& i) {
        return i.id == selectedID_.peek() && i.peltoSessionId == id;
    });
    if (found == list.end() || found->source != SessionSource::daemon)
        co_return;
    const auto index = static_cast<std::size_t>(found - list.begin());
    items_.update([&](std::vector<SessionItem>& rows) {
        if (matches.size() == 1) {
            rows[index].status = matches.front().windowStatus();
            rows[index].replyTarget = matches.front().replyTarget();
        } else {
            rows[index].replyTarget.reset();
        }
    });
    while (readingID_.peek() == id)
        if (!co_await sleeper_->sleepUnlessCancelled(readingPoll))
            co_return;
    co_await platform::throwIfCancelled();
    if (selectionTicket_.peek() != ticket || followingID_.peek() != id)
        co_return;
    const std::optional<SessionItem> now = selectedItem();
    if (now && now->peltoSessionId == id)
        co_await readAccountTranscript(*now, false, false, std::nullopt);
}

Async<void> SessionsWindowModel::readEarlier() {
    const std::optional<SessionItem> item = selectedItem();
    if (!item)
        co_return;
    const SessionWindowTranscript* shown = shownAccountTranscript();
    if (!shown || !shown->accountPages || !shown->accountPages->before() || !showsAccountTranscriptOf(*item))
        co_return;
    co_await readAccountTranscript(*item, false, true, std::nullopt);
}

// --- read marks ---

Async<void> SessionsWindowModel::didDisplayReply(DisplayedAccountReply reply) {
    const auto reporter = std::dynamic_pointer_cast<DisplayedReplyReporting>(c_.accountReader);
    if (!reporter)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    const Token ticket = selectionTicket_.peek();
    for (std::size_t attempt = 0;; ++attempt) {
        co_await platform::throwIfCancelled();
        if (!accountReadsEnabled_.peek() || showArchived_.peek() || selectionTicket_.peek() != ticket ||
            accountNote_.peek())
            co_return;
        const std::optional<SessionItem> item = selectedItem();
        if (!item || item->peltoSessionId != reply.version.id)
            co_return;
        const auto* shown = std::get_if<SessionWindowTranscript>(&detail_.peek().value);
        if (!shown)
            co_return;
        const bool working = item->displayStatus(now()).value == SessionStatus::Case::running;
        if (shown->replyToMark(working) != reply)
            co_return;
        if (reportedReply_ && reportedReply_->version.id == reply.version.id &&
            reportedReply_->version.server == reply.version.server &&
            reportedReply_->version.account == reply.version.account &&
            reportedReply_->version.keyMarker == reply.version.keyMarker &&
            reportedReply_->version.sequence >= reply.version.sequence)
            co_return;
        bool reported = true;
        try {
            co_await reporter->reportDisplayed(reply);
        } catch (...) {
            if (platform::isCancellation(std::current_exception()))
                throw;
            reported = false;
        }
        if (reported) {
            co_await platform::throwIfCancelled();
            if (selectionTicket_.peek() == ticket)
                reportedReply_ = reply;
            co_return;
        }
        if (attempt >= reportRetries.size())
            co_return;
        if (!co_await sleeper_->sleepUnlessCancelled(reportRetries[attempt]))
            co_return;
    }
}

// --- closing ---

void SessionsWindowModel::closeAccountDetail() {
    platform::MainQueue::assertCurrent(c_.executor);
    accountReadsEnabled_.set(false);
    reportedReply_.reset();
    following_.peek().cancel();
    following_.set(Task{});
    followingID_.set(std::nullopt);
    sendingAccountReply_.peek().cancel();
    windowLifetime_.set(newToken());
    selectionTicket_.set(newToken());
    pendingChoice_.set(std::nullopt);
    sendFeedback_.set(std::nullopt);
    phoneContinueNotice_.set(std::nullopt);
    cancelDetailRead(false);
    if (shownAccountTranscript())
        detail_.set(SessionDetailState::loading());
}

// --- account replies ---

std::optional<SessionsWindowModel::Destination> SessionsWindowModel::accountDestination() const {
    if (!accountReadsEnabled_.get() || !c_.accountSender)
        return std::nullopt;
    if (showArchived_.get() || !daemonReachable_.get() || accountNote_.get())
        return std::nullopt;
    const std::optional<SessionItem> item = selectedItem();
    if (!item || item->source != SessionSource::daemon || item->terminal || item->backgroundReason)
        return std::nullopt;
    if (item->status.value != SessionStatus::Case::done && item->status.value != SessionStatus::Case::idle)
        return std::nullopt;
    if (!item->replyTarget || !item->peltoSessionId || *item->peltoSessionId != item->replyTarget->sessionID)
        return std::nullopt;
    const auto* t = std::get_if<SessionWindowTranscript>(&detail_.get().value);
    if (!t || !t->accountVersion || t->accountVersion->id != item->replyTarget->sessionID)
        return std::nullopt;
    const AccountTranscriptVersion& version = *t->accountVersion;
    if (!version.messageChannelAvailable)
        return std::nullopt;
    const bool newest =
        !t->accountPages || (t->accountPages->records.empty() && version.sequence == 0) ||
        (!t->accountPages->records.empty() && t->accountPages->records.back().seq == version.sequence);
    if (!newest)
        return std::nullopt;
    if (!t->messages.empty() && t->messages.back().kind == SessionWindowMessage::Kind::notice)
        return std::nullopt;
    return Destination{*item->replyTarget, version};
}

SessionsWindowModel::SendRoute SessionsWindowModel::currentSendRoute() const {
    return {accountDestination()};
}

bool SessionsWindowModel::hasAccountDestination() const {
    return accountDestination().has_value();
}

bool SessionsWindowModel::awaitsAgentReply(const SessionItem& item) const {
    if (!c_.accountSender)
        return false;
    const auto* t = std::get_if<SessionWindowTranscript>(&detail_.get().value);
    if (!t)
        return false;
    if (t->accountVersion)
        return item.peltoSessionId && *item.peltoSessionId == t->accountVersion->id;
    return !item.peltoSessionId;
}

Async<std::optional<SessionsWindowModel::SendResult>>
SessionsWindowModel::sendAccountReply(std::string text) {
    const std::optional<Destination> destination = accountDestination();
    if (!destination || !c_.accountSender)
        co_return std::nullopt;
    flushDraft();
    std::shared_ptr<AccountReplySending> sender = c_.accountSender;
    const Destination d = *destination;
    const platform::SharedTask<AccountReplyResult> reply = platform::SharedTask<AccountReplyResult>::start(
        c_.executor, [sender, text, d]() { return replyThrough(sender, text, d.target, d.version); });
    Task handle;
    handle.serial = ++nextTaskSerial_;
    handle.stop = [reply] { reply.cancel(); };
    sendingAccountReply_.set(handle);
    std::optional<AccountReplyResult> result;
    try {
        result = co_await reply.result();
    } catch (...) {
        if (!platform::isCancellation(std::current_exception()))
            throw;
    }
    sendingAccountReply_.set(Task{});
    SendResult settled;
    if (!result)
        co_return settled; // Closed meanwhile: the window lifetime tells the settling to leave it all.
    settled.notice = result->notice();
    using Kind = AccountReplyResult::Kind;
    settled.reload = result->kind == Kind::received || result->kind == Kind::changed ||
                     result->kind == Kind::blocked || result->kind == Kind::uncertain;
    if (result->kind == Kind::received && !result->localID.empty()) {
        settled.receiptID = result->localID;
        settled.receiptVersion = d.version;
    }
    co_return settled;
}

Async<void> SessionsWindowModel::finishAccountReceipt(SendResult result) {
    if (!result.receiptID || !result.receiptVersion || !c_.accountSender)
        co_return;
    std::set<std::string> ids;
    ids.insert(*result.receiptID);
    co_await c_.accountSender->finish(std::move(ids), *result.receiptVersion);
}

} // namespace zentrova::app
