// Selection and detail loading: which source serves the selected row, local reads of one file or a
// folded conversation chain, the unchanged-files shortcut, and the tokens that drop late results.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/ConversationFolder.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "store/Conversations/DetailCacheGating.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace zentrova::app {

using platform::Async;

namespace {

/// The file's modification time (statx), or nothing when it cannot be read.
std::optional<std::chrono::system_clock::time_point> modificationTime(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME, &info) != 0 || !(info.stx_mask & STATX_MTIME))
        return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.stx_mtime.tv_sec) + std::chrono::nanoseconds(info.stx_mtime.tv_nsec)));
}

} // namespace

void SessionsWindowModel::setSelectedID(std::optional<std::string> id) {
    platform::MainQueue::assertCurrent(c_.executor);
    const std::optional<std::string> old = selectedID_.peek();
    selectedID_.set(std::move(id));
    selectionDidChange(old);
}

void SessionsWindowModel::selectionDidChange(const std::optional<std::string>& old) {
    if (old == selectedID_.peek())
        return;
    following_.peek().cancel();
    following_.set(Task{});
    followingID_.set(std::nullopt);
    cancelDetailRead(false);
    selectionTicket_.set(newToken());
    detail_.set(SessionDetailState::loading());
    pendingChoice_.set(std::nullopt);
    sendFeedback_.set(std::nullopt);
    phoneContinueNotice_.set(std::nullopt);
    if (remapping_.peek())
        return;
    draftSaveTask_.peek().cancel();
    draftSaveTask_.set(Task{});
    if (const std::optional<std::string> owner = draftSessionID_.peek() ? draftSessionID_.peek() : old)
        saveDraft(draft_.peek(), *owner);
    startTask([](std::shared_ptr<SessionsWindowModel> self) { return self->reloadSelection(true); });
    loadDraftForSelection();
}

void SessionsWindowModel::cancelDetailRead(bool preservingOfflineNote) {
    detailRequest_.set(newToken());
    accountRead_.peek().cancel();
    accountRead_.set(Task{});
    readingID_.set(std::nullopt);
    if (!preservingOfflineNote)
        accountNote_.set(std::nullopt);
    loadedDetail_.set(std::nullopt);
}

Async<void> SessionsWindowModel::retryDetail() {
    co_await reloadSelection(true);
}

bool SessionsWindowModel::isAccountFirst(const SessionItem& item) const {
    return accountReadsEnabled_.peek() && hasAccountServices() && !showArchived_.peek() &&
           item.source == SessionSource::daemon && !item.terminal && item.peltoSessionId &&
           !item.backgroundReason && item.chainMembers.empty() &&
           (item.daemonOwned || item.replyTarget || showsAccountTranscriptOf(item));
}

void SessionsWindowModel::showLocally(const SessionItem& item, SessionWindowTranscript transcript,
                                      std::chrono::system_clock::time_point mtime) {
    following_.peek().cancel();
    following_.set(Task{});
    followingID_.set(std::nullopt);
    accountNote_.set(std::nullopt);
    detail_.set(SessionDetailState::loaded(std::move(transcript)));
    loadedDetail_.set(LoadedDetail{item.id, mtime});
}

Async<SessionWindowTranscript> SessionsWindowModel::readLocal(SessionItem item,
                                                              std::vector<SessionItem> members) {
    if (!item.chain || members.size() < 2)
        co_return co_await c_.reader->read(*members.back().transcript);
    std::map<std::string, SessionWindowTranscript> transcripts;
    for (const SessionItem& member : members)
        transcripts[member.id] = co_await c_.reader->read(*member.transcript);
    co_return ConversationFolder::merge(*item.chain, transcripts);
}

Async<void> SessionsWindowModel::reloadSelection(bool force) {
    platform::MainQueue::assertCurrent(c_.executor);
    phoneContinueNotice_.set(std::nullopt);
    const std::optional<SessionItem> found = selectedItem();
    if (!found) {
        pendingChoice_.set(std::nullopt);
        sendFeedback_.set(std::nullopt);
        following_.peek().cancel();
        following_.set(Task{});
        followingID_.set(std::nullopt);
        cancelDetailRead(false);
        detail_.set(items_.peek().empty() ? SessionDetailState::unavailable("")
                                          : SessionDetailState::loading());
        loadedDetail_.set(std::nullopt);
        co_return;
    }
    const SessionItem item = *found;
    if (!showApprovalCard())
        pendingChoice_.set(std::nullopt);

    std::vector<SessionItem> members;
    for (SessionItem& member : ConversationFolder::readOrder(item))
        if (member.transcript)
            members.push_back(std::move(member));
    if (members.empty()) {
        loadedDetail_.set(std::nullopt);
        co_await readAccountTranscript(item, force, false, std::nullopt);
        co_return;
    }
    const bool accountFirst = isAccountFirst(item);
    const bool accountShown = showsAccountTranscriptOf(item);
    if (accountFirst && (accountShown || readingID_.peek())) {
        co_await readAccountTranscript(item, force, false, std::nullopt);
        co_return;
    }
    if (accountRead_.peek().isPresent())
        cancelDetailRead(false);

    auto newest = std::chrono::system_clock::time_point::min();
    for (const SessionItem& member : members)
        if (const auto time = modificationTime(member.transcript->url))
            newest = std::max(newest, *time);

    const std::optional<LoadedDetail> loaded = loadedDetail_.peek();
    if (!force && !accountFirst && loaded && loaded->id == item.id && loaded->mtime == newest) {
        co_await refreshApprovalOptions(item);
        co_return;
    }
    if ((!loaded || loaded->id != item.id) && !accountFirst && !accountShown)
        detail_.set(SessionDetailState::loading());
    const Token request = newToken();
    detailRequest_.set(request);

    std::optional<SessionWindowTranscript> transcript;
    try {
        transcript = co_await readLocal(item, members);
    } catch (...) {
        if (platform::isCancellation(std::current_exception()))
            throw;
        transcript.reset();
    }
    if (selectedID_.peek() != item.id || detailRequest_.peek() != request)
        co_return;

    const bool daemonWithReader = item.source == SessionSource::daemon && hasAccountReader();
    if (transcript) {
        if (!transcript->messages.empty() && accountFirst) {
            co_await readAccountTranscript(item, force, false, std::move(*transcript));
        } else if (transcript->messages.empty() && daemonWithReader) {
            loadedDetail_.set(std::nullopt);
            co_await readAccountTranscript(item, force, false, std::nullopt);
        } else {
            showLocally(item, std::move(*transcript), newest);
            co_await refreshApprovalOptions(item);
        }
        co_return;
    }
    if (daemonWithReader) {
        loadedDetail_.set(std::nullopt);
        co_await readAccountTranscript(item, force, false, std::nullopt);
        co_return;
    }
    std::optional<store::DetailCacheState> cached;
    if (c_.detailCache)
        cached = c_.detailCache->state(item.id);
    if (c_.detailCache && (!cached || *cached == store::DetailCacheState::none)) {
        detail_.set(SessionDetailState::unavailable(AppResources::tr("未加载，联网后加载")));
        loadedDetail_.set(std::nullopt);
    } else {
        detail_.set(SessionDetailState::failed(AppResources::tr("对话内容读取失败")));
    }
    co_await refreshApprovalOptions(item);
}

std::string SessionsWindowModel::unavailableText(const SessionItem& item) {
    if (item.source == SessionSource::daemon)
        return AppResources::tr("请在手机上查看完整对话。");
    return AppResources::tr("本机没有该会话的对话内容，请在手机上查看完整对话。");
}

} // namespace zentrova::app
