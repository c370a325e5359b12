/*
 * Takes a typed reply through refusal checks, a stored receipt, the post and, when the post
 * throws, a read-back of the session. `send` moves onto the actor's strand, `sendOnStrand` screens
 * the text and holds the session's place in `inFlight_`, and `sendChecked` does the rest. Once the
 * post has been tried, the result is either received or uncertain, never blocked. `confirmedIDs`
 * and `finish` work on the same receipts later and leave a session alone, or carry on, without
 * letting a receipt error out.
 */
#include "app/SessionsWindow/SelectedAccountReply.hpp"

#include "app/SessionsWindow/AccountReplyTransport.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::app {

using platform::Async;
using Kind = AccountReplyResult::Kind;

namespace {

/// The daemon lists the session exactly once, with this very target.
bool listsOnce(const std::vector<DaemonSessionChild>& children, const AccountReplyTarget& target) {
    // Two children with the target's session id refuse the reply even if one of them matches
    // fully, because it would be unclear which one gets it.
    const DaemonSessionChild* found = nullptr;
    for (const auto& child : children) {
        if (child.peltoSessionId != target.sessionID)
            continue;
        if (found != nullptr)
            return false;
        found = &child;
    }
    return found != nullptr && found->replyTarget() == target;
}

/// A record of the page is the posted reply: same local id, same envelope, above `after`.
bool holds(const kit::MessagePage& page, const AccountReplyReceipts::Pending& entry) {
    // The bound is exclusive: with `after` at 41, a record at 42 can be the reply and one at 41
    // cannot.
    for (const auto& record : page.messages())
        if (record.localId == entry.id && record.content == entry.envelope && record.seq > entry.after)
            return true;
    return false;
}

} // namespace

bool SelectedAccountReply::sameAccount(const UsageAccountContext& account) const {
    // A missing context callback or an empty answer counts as a different account.
    auto now = channel_.context ? channel_.context() : std::nullopt;
    return now && *now == account;
}

SelectedAccountReply::SelectedAccountReply(SelectedAccountTranscript channel, std::filesystem::path folder,
                                           Children children)
    : channel_(std::move(channel))
    , receipts_{std::move(folder)}
    , children_(std::move(children)) {}

SelectedAccountReply::SelectedAccountReply(SelectedAccountTranscript channel, std::filesystem::path folder,
                                           Children children, const platform::Executor& executor)
    : platform::Actor(executor)
    , channel_(std::move(channel))
    , receipts_{std::move(folder)}
    , children_(std::move(children)) {}

std::string SelectedAccountReply::trimmed(std::string_view text) {
    return platform::text::trim(text, platform::text::isWhiteSpace);
}

Async<AccountReplyResult> SelectedAccountReply::send(std::string text, AccountReplyTarget target,
                                                     AccountTranscriptVersion displayed) {
    return isolated<AccountReplyResult>([this, text = std::move(text), target = std::move(target),
                                         displayed = std::move(displayed)]() -> Async<AccountReplyResult> {
        // The captures are copied into the parameters of `sendOnStrand`, so its coroutine owns its
        // arguments across every suspension.
        return sendOnStrand(text, target, displayed);
    });
}

Async<AccountReplyResult> SelectedAccountReply::sendOnStrand(std::string text, AccountReplyTarget target,
                                                             AccountTranscriptVersion displayed) {
    assertOnStrand();
    auto reply = trimmed(text);
    // The text is checked after trimming, so "  /clear" is refused as a command just like
    // "/clear".
    if (reply.empty() || reply.front() == '/' || reply.find('\0') != std::string::npos)
        co_return AccountReplyResult::of(Kind::textOnly);
    if (co_await platform::taskCancelled() || !displayed.messageChannelAvailable ||
        target.sessionID != displayed.id)
        co_return AccountReplyResult::of(Kind::blocked);
    // The failed insert means another send to this session is still under way. No suspension lies
    // between the test and the insert, so two sends cannot both pass.
    if (!inFlight_.insert(target.sessionID).second)
        co_return AccountReplyResult::of(Kind::blocked);
    // Copied because `target` is moved away below and the id is still needed for the erase.
    auto sessionID = target.sessionID;
    AccountReplyResult result = AccountReplyResult::of(Kind::uncertain);
    try {
        result = co_await sendChecked(std::move(reply), std::move(target), std::move(displayed));
    } catch (...) {
        // Every failure has a result of its own inside; what still escapes is an uncertain fate.
    }
    // Reached after success and after an exception alike; an id left behind would block every
    // later reply to the session.
    inFlight_.erase(sessionID);
    co_return result;
}

Async<AccountReplyResult> SelectedAccountReply::sendChecked(std::string reply, AccountReplyTarget target,
                                                            AccountTranscriptVersion displayed) {
    std::optional<SelectedAccountAccess> access;
    bool offline = false;
    try {
        access.emplace(co_await channel_.select(target.sessionID, displayed));
    } catch (const AccountTranscriptIssue& issue) {
        offline = issue.code == AccountTranscriptIssue::Code::offline;
    } catch (...) {
        // The user is told the reply is blocked below.
    }
    if (!access)
        co_return AccountReplyResult::of(offline ? Kind::offline : Kind::blocked);

    // The raw pointer borrows from `access->transport`, so `access` has to live until the post is
    // done.
    const auto* poster = dynamic_cast<const AccountReplyTransport*>(access->transport.get());
    if (!access->version.messageChannelAvailable || poster == nullptr)
        co_return AccountReplyResult::of(Kind::blocked);
    // The session must still be as the user saw it: displayed at sequence 40 and now at 41, the
    // reply is returned as changed instead of being sent.
    if (access->version.sequence != displayed.sequence ||
        access->version.metadataVersion != displayed.metadataVersion ||
        access->version.keyMarker != displayed.keyMarker)
        co_return AccountReplyResult::of(Kind::changed);

    std::optional<std::vector<DaemonSessionChild>> children;
    try {
        if (children_)
            children = co_await children_();
    } catch (...) {
        children.reset();
    }
    // No answer from the daemon blocks the reply here; an empty list does so in the next check.
    if (!children)
        co_return AccountReplyResult::of(Kind::blocked);
    if (!listsOnce(*children, target))
        co_return AccountReplyResult::of(Kind::blocked);

    // The awaits above may have let the account change or the task be cancelled, so both are
    // checked again before the receipt is written.
    if (co_await platform::taskCancelled() || !sameAccount(access->account))
        co_return AccountReplyResult::of(Kind::blocked);

    std::optional<AccountReplyReceipts::Pending> entry;
    try {
        // The receipt comes before the post, so that its id and envelope are at hand to recognise
        // the reply if the answer is lost.
        entry = receipts_.prepare(reply, *access);
    } catch (...) {
        entry.reset();
    }
    if (!entry)
        co_return AccountReplyResult::of(Kind::localStorage);
    if (co_await platform::taskCancelled() || !sameAccount(access->account))
        co_return AccountReplyResult::of(Kind::blocked);

    // Three outcomes: true when the answer confirms the id, false when it arrives without
    // confirming it, and unset when posting or checking threw. Only the unset case goes on to the
    // read-back.
    std::optional<bool> confirmed;
    try {
        std::vector<kit::OutgoingMessage> outgoing{kit::OutgoingMessage{entry->envelope.c, entry->id}};
        auto answer = co_await poster->sendMessages(target.sessionID, std::move(outgoing));
        confirmed = answer.confirmedReceipts({entry->id}).contains(entry->id);
    } catch (...) {
        confirmed.reset();
    }
    if (confirmed)
        co_return *confirmed ? AccountReplyResult::received(entry->id)
                             : AccountReplyResult::of(Kind::uncertain);

    // The post may have arrived by now, so a cancelled task or changed account gives uncertain
    // here where it gave blocked before.
    if (co_await platform::taskCancelled() || !sameAccount(access->account))
        co_return AccountReplyResult::of(Kind::uncertain);
    std::optional<kit::MessagePage> page;
    try {
        // Reads only what follows `after`, at most 100 messages and 262144 bytes. A reply beyond
        // that page is not found and stays uncertain.
        page = co_await access->transport->messages(
            target.sessionID, kit::MessageQuery::afterSeq(entry->after), readBackLimit, readBackBytes);
    } catch (...) {
        page.reset();
    }
    if (page && holds(*page, *entry))
        co_return AccountReplyResult::received(entry->id);
    co_return AccountReplyResult::of(Kind::uncertain);
}

Async<std::set<std::string>> SelectedAccountReply::confirmedIDs(SessionWindowTranscript transcript) {
    return isolated<std::set<std::string>>(
        [this, transcript = std::move(transcript)]() -> Async<std::set<std::string>> {
            assertOnStrand();
            std::set<std::string> ids;
            // While a send to this session is under way its receipt is still in use, so nothing is
            // reported as confirmed yet.
            if (!transcript.accountVersion || inFlight_.contains(transcript.accountVersion->id))
                co_return ids;
            try {
                ids = receipts_.confirmedIDs(transcript);
            } catch (...) {
                ids.clear();
            }
            co_return ids;
        });
}

// Completes normally even when the receipts cannot be updated, so the caller gets no sign of a
// failure.
Async<void> SelectedAccountReply::finish(std::set<std::string> ids, AccountTranscriptVersion version) {
    return isolated([this, ids = std::move(ids), version = std::move(version)]() -> Async<void> {
        assertOnStrand();
        try {
            receipts_.finish(ids, version);
        } catch (...) {
            // The receipts stay listed as pending; the next finish of this version removes them.
        }
        co_return;
    });
}

} // namespace zentrova::app
