// The paged read of an account transcript and the rendering of its chat items.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Messages/ChatItem.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace zentrova::app {

using platform::Async;
using Issue = AccountTranscriptIssue;
using Kind = SessionWindowMessage::Kind;

namespace {

bool blank(std::string_view text) {
    return platform::text::isBlank(text);
}

bool hasKind(const std::vector<SessionWindowMessage>& messages, Kind kind) {
    return std::any_of(messages.begin(), messages.end(), [kind](const auto& m) { return m.kind == kind; });
}

} // namespace

/// Each record's raw chat row by its sequence and id, with a digest of its ciphertext so that a row
/// is taken again only for the same record.
struct AccountRawRows {
    // Rows are held by shared pointer, so successive windows of a transcript can share one parsed
    // message without copying it.
    struct Row {
        std::size_t digest = 0;
        std::shared_ptr<const kit::RawChatMessage> raw;
    };
    std::unordered_map<std::string, Row> rows;
};

namespace {

/// The raw chat rows of one read, each record decrypted and parsed once: the read renders its whole
/// window again after every older page it prepends, and the window it continues brings the rows the
/// reads before it made.
class RawRowMemo {
public:
    RawRowMemo(const kit::SessionCrypto& sessionCrypto, std::shared_ptr<const AccountRawRows> earlierRows)
        : crypto(sessionCrypto)
        , earlier(std::move(earlierRows)) {}

    // Looks first among the rows of this read, then among those of the previous window, and
    // decrypts only when both miss. The result is a copy, so callers cannot alter the shared row.
    kit::RawChatMessage operator()(const kit::SessionMessage& message) {
        // The separator keeps keys apart that would otherwise join alike: sequence 1 with id "2x"
        // and sequence 12 with id "x" would both give "12x".
        std::string key = std::to_string(message.seq);
        key.push_back('\x1f');
        key += message.id;
        if (auto found = made.rows.find(key); found != made.rows.end())
            return *found->second.raw;
        AccountRawRows::Row row{std::hash<std::string>{}(message.content.c), nullptr};
        // An earlier row counts only if the ciphertext digest matches too; a record whose content
        // was replaced under the same sequence and id is decrypted again.
        if (earlier)
            if (auto found = earlier->rows.find(key);
                found != earlier->rows.end() && found->second.digest == row.digest)
                row.raw = found->second.raw;
        if (!row.raw)
            row.raw = std::make_shared<const kit::RawChatMessage>(
                kit::SyncCoordinator::rawChatMessage(message, crypto));
        // Rows taken from the earlier window are entered here as well, so the next read finds them
        // without needing the window before.
        return *made.rows.emplace(std::move(key), std::move(row)).first->second.raw;
    }

    /// The rows made or taken in this read: those of the window it ends with.
    std::shared_ptr<const AccountRawRows> take() {
        // Moves the rows out, so this must come after the last render of the read.
        return std::make_shared<const AccountRawRows>(std::move(made));
    }

private:
    // Held by reference: the crypto must outlive the memo. In `read` both live in the same
    // coroutine, the crypto inside `access`.
    const kit::SessionCrypto& crypto;
    std::shared_ptr<const AccountRawRows> earlier;
    AccountRawRows made;
};

/// The window rendered, with the session's read target when it reaches the reply preview.
SessionWindowTranscript renderWindow(const AccountPageWindow& window, const std::string& sessionID,
                                     const SelectedAccountAccess& access, RawRowMemo& memo) {
    auto page = kit::SyncCoordinator::transcriptPage(
        window.records, sessionID, [&memo](const kit::SessionMessage& m) { return memo(m); });
    auto transcript = SelectedAccountTranscript::render(page.items, window.hasMore);
    // With a reply preview at sequence 40, a target reaching only 38 is withheld, because marking
    // it read would not cover the previewed reply. Without a preview the threshold is 0.
    std::int64_t least = access.metadata.replyPreview ? access.metadata.replyPreview->seq : 0;
    if (page.target && page.target->through >= least)
        transcript.accountReadTarget = page.target;
    return transcript;
}

void nameTranscript(SessionWindowTranscript& transcript, const kit::SessionMetadata& metadata) {
    kit::SessionTitleRules::Input input;
    input.customTitle = kit::SyncCoordinator::customTitle(metadata);
    if (metadata.summary)
        input.summary = metadata.summary->text;
    // The name comes first and the bot's name stands in only when there is none.
    input.legacyTitle =
        metadata.name ? metadata.name : (metadata.bot ? std::optional(metadata.bot->name) : std::nullopt);
    // In a truncated window the first loaded prompt need not be the first of the session, so it is
    // not used for the title. The prompt title from the metadata fills in below, as it does when a
    // complete window has no prompt.
    if (!transcript.truncated)
        for (const auto& message : transcript.messages)
            if (message.kind == Kind::user) {
                input.firstUserText = message.text;
                break;
            }
    if (!input.firstUserText)
        input.firstUserText = metadata.firstPromptTitle;
    input.path = metadata.path;
    auto resolved = kit::SessionTitleRules::resolve(input, "新会话");
    // A title from the resolver's fallback is not stored, which leaves `accountTitle` unset and
    // lets it be told apart from a real one.
    if (resolved.origin != kit::SessionTitleRules::Origin::fallback)
        transcript.accountTitle = resolved.title;
    if (metadata.flavor)
        if (auto name = metadata.customAgentName())
            transcript.accountAgent = SessionWindowTranscript::AgentLabel{*metadata.flavor, *name};
}

} // namespace

// Walks the items once, holding the latest agent text in `pending` until the turn closes, so
// intermediate texts are overwritten. Prompt "a", agent texts "b" and "c", then a turn end give
// two rows, "a" with id 0 and "c" with id 1, and `completedThrough` is 1.
SessionWindowTranscript SelectedAccountTranscript::render(const std::vector<kit::ChatItem>& items,
                                                          bool truncated) {
    SessionWindowTranscript transcript;
    transcript.truncated = truncated;
    auto& messages = transcript.messages;
    std::optional<SessionWindowMessage> pending;
    auto append = [&](SessionWindowMessage message) {
        // The id is the row's index in this rendering; it shifts when an older page adds rows in
        // front.
        message.id = static_cast<std::int64_t>(messages.size());
        messages.push_back(std::move(message));
    };
    auto flush = [&] {
        if (pending)
            append(std::move(*pending));
        // Moving the value out leaves the optional engaged, so without the reset the next flush
        // would append a moved-from row.
        pending.reset();
    };
    for (const auto& item : items) {
        if (const auto* user = item.as<kit::ChatItem::UserText>()) {
            // A new prompt closes the turn before it even without a turn end event. A blank prompt
            // does so too, though it adds no row itself.
            flush();
            if (!blank(user->text))
                append({0, Kind::user, user->text, user->localId, user->id});
        } else if (const auto* agent = item.as<kit::ChatItem::AgentText>()) {
            // Thinking and blank texts leave the pending reply as it is.
            if (!agent->isThinking && !blank(agent->text))
                pending = SessionWindowMessage{0, Kind::agent, agent->text, std::nullopt, agent->id};
        } else if (const auto* event = item.as<kit::ChatItem::Event>()) {
            if (event->kind != kit::ChatEventKind::turnEnd)
                continue;
            // Flushed before the index is taken, so that `completedThrough` includes the reply of
            // the turn just ended.
            flush();
            transcript.completedThrough =
                messages.empty()
                    ? std::nullopt
                    : std::optional<std::int64_t>(static_cast<std::int64_t>(messages.size()) - 1);
        } else if (const auto* undecryptable = item.as<kit::ChatItem::Undecryptable>()) {
            // The pending text is dropped, not flushed: a message that cannot be opened followed
            // it, so it can no longer pass for the last reply of the turn. A later agent text in
            // the same turn becomes pending again.
            pending.reset();
            append(
                {0, Kind::notice, AppResources::tr("这条消息暂时打不开"), std::nullopt, undecryptable->id});
        } else if (const auto* unknown = item.as<kit::ChatItem::Unknown>()) {
            if (unknown->rawType != kit::RawChatMessage::unsupportedFormatRole)
                continue;
            pending.reset();
            append({0, Kind::notice, AppResources::tr("更新后可查看这条消息"), std::nullopt, unknown->id});
        }
    }
    // Shows the latest text of a turn that has not ended; `completedThrough` stays behind it.
    flush();
    return transcript;
}

Async<SessionWindowTranscript>
SelectedAccountTranscript::read(std::string sessionID, std::optional<SessionWindowTranscript> previous,
                                AccountTranscriptRequest request) const {
    std::optional<AccountTranscriptVersion> prior = previous ? previous->accountVersion : std::nullopt;
    auto access = co_await select(sessionID, prior);
    // Without an earlier version this is false. A previous transcript still waiting for its latest
    // message also counts as changed, even at an equal version.
    const bool unchanged = prior == access.version && !(previous && previous->awaitingLatestMessage());
    // A transcript with a notice row is read again despite an equal version, which gives the
    // message behind it another chance to be shown.
    if (request == AccountTranscriptRequest::refresh && previous && unchanged &&
        !hasKind(previous->messages, Kind::notice))
        co_return *previous;

    std::optional<AccountPageWindow> reusable;
    // Records are carried over only under the same data key, since this read's crypto has to open
    // them; no key on both sides counts as the same.
    if (previous && previous->accountPages &&
        (prior ? prior->keyMarker : std::nullopt) == access.version.keyMarker)
        reusable = previous->accountPages;

    auto sameAccount = [&] {
        auto now = context ? context() : std::nullopt;
        return now == access.account;
    };
    AccountPageWindow window;
    std::optional<std::int64_t> anchor;
    // A refresh fetches the newest page and up to 3 older ones, an earlier read that continues its
    // window up to 4 older ones, so both stay within 4 pages.
    int budget = olderPagesPerRead;
    // Continues from the kept window without fetching the newest page, which is possible only if
    // nothing changed and older records remain.
    if (request == AccountTranscriptRequest::earlier && unchanged && reusable && reusable->before()) {
        window = *reusable;
        anchor = window.records.front().seq;
        budget = olderPagesPerEarlierRead;
    } else {
        std::optional<kit::MessagePage> newest;
        std::exception_ptr failure;
        try {
            newest = co_await access.transport->messages(
                sessionID, kit::MessageQuery::beforeSeq(kit::PeltoAPI::latestSequenceSentinel), pageLimit,
                pageBytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            rethrowMapped(failure, access.account);
        co_await platform::throwIfCancelled();
        if (!sameAccount())
            throw Issue(Issue::Code::notSignedIn);
        window = AccountPageWindow(*newest);
        if (reusable && !reusable->records.empty()) {
            auto previousNewest = reusable->records.back().seq;
            // A page ending at sequence 47 when the kept window already reached 50 is behind, and
            // so is an empty page after any positive sequence. The kept window then stays, so rows
            // already shown do not vanish.
            bool behind =
                window.records.empty() ? previousNewest > 0 : window.records.back().seq < previousNewest;
            if (behind)
                window = *reusable;
            // The oldest sequence reached before. With 120 here and a fresh page starting at 180,
            // the loop below goes on loading so the window does not shrink at its old end.
            anchor = reusable->records.front().seq;
        }
    }
    RawRowMemo memo(access.crypto, reusable ? reusable->rawRows : nullptr);
    auto rendered = renderWindow(window, sessionID, access, memo);
    // Kept for comparison: an earlier read goes on while its pages bring only items that produce
    // no row.
    const auto first = rendered.messages;

    for (int requested = 0; requested < budget; ++requested) {
        auto before = window.before();
        if (!before)
            break;
        bool wanted = !hasKind(rendered.messages, Kind::agent) || !hasKind(rendered.messages, Kind::user) ||
                      (anchor && *anchor < *before) ||
                      (request == AccountTranscriptRequest::earlier && rendered.messages == first);
        if (!wanted)
            break;
        // Both limits shrink to the room left in the window: with 30 records free, 30 are
        // requested instead of 100. The byte limit works alike.
        int limit =
            std::min(static_cast<int>(AccountPageWindow::maxRecords - window.records.size()), pageLimit);
        auto maxBytes = std::min(AccountPageWindow::maxBytes - window.bytes(), pageBytes);
        std::optional<kit::MessagePage> older;
        std::exception_ptr failure;
        try {
            older = co_await access.transport->messages(sessionID, kit::MessageQuery::beforeSeq(*before),
                                                        limit, maxBytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (platform::isCancellation(failure))
                std::rethrow_exception(failure);
            // Only transfer failures may be tolerated below; an answer with an error ends the read
            // through the mapping.
            if (!isTransportFailure(failure))
                rethrowMapped(failure, access.account);
            if (!sameAccount())
                throw Issue(Issue::Code::notSignedIn);
            // A refresh that already has rows keeps them and stops loading. An earlier read must
            // fail, because the page the user asked for did not arrive.
            if (request == AccountTranscriptRequest::earlier || rendered.messages.empty())
                throw Issue(Issue::Code::offline);
            break;
        }
        co_await platform::throwIfCancelled();
        if (!sameAccount())
            throw Issue(Issue::Code::notSignedIn);
        window.prepend(*older, *before);
        // The whole window is rendered again, since older items in front change the row ids and
        // `completedThrough`. The memo spares the records already parsed.
        rendered = renderWindow(window, sessionID, access, memo);
    }
    // Final check before the transcript is handed out, whichever way the loop ended.
    if (!sameAccount())
        throw Issue(Issue::Code::notSignedIn);
    rendered.accountPages = window;
    rendered.accountPages->rawRows = memo.take();
    // The version dates from before the messages were fetched. A message arriving in between makes
    // the next version differ, so the next refresh reads again instead of returning this
    // transcript.
    rendered.accountVersion = access.version;
    // Runs last because it looks for the first prompt in the final rows and depends on
    // `truncated`.
    nameTranscript(rendered, access.metadata);
    co_return rendered;
}

} // namespace zentrova::app
