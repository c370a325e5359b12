// Trash and restore through the account database, reopening the selected session in a new terminal
// window once the process scan shows it runs nowhere, and continue-on-phone.

#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "db/KXDB.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "store/Conversations/ConversationTrashStore.hpp"

namespace zentrova::app {

using platform::Async;

namespace {

/// Trash and restore record the phone's origin device in the synced conversation state.
constexpr const char* originDevice = "phone";

const platform::Logger& trashLog() {
    static const platform::Logger logger(platform::logSubsystem, "session-trash");
    return logger;
}

const platform::Logger& reopenLog() {
    static const platform::Logger logger(platform::logSubsystem, "terminal-inject");
    return logger;
}

std::optional<std::string> resumeSessionID(const SessionItem& item) {
    if (item.transcript)
        return item.transcript->sessionId;
    if (item.terminal)
        return item.terminal->target.claudeSessionId;
    return std::nullopt;
}

std::string shellQuoted(std::string_view value) {
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

} // namespace

// --- trash ---

Async<void> SessionsWindowModel::moveToTrash(SessionItem item) {
    const std::shared_ptr<db::KXDB> database = trashDatabase();
    if (!database)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    const store::ConversationTrashStore trash(*database);
    std::optional<std::string> conversation;
    try {
        const std::map<std::string, std::string> resolved = trash.resolveConversationIDs({item.id});
        if (const auto found = resolved.find(item.id); found != resolved.end())
            conversation = found->second;
    } catch (...) {
        conversation.reset();
    }
    if (!conversation) {
        sendFeedback_.set(AppResources::tr("这台电脑的本地库里没有该会话，无法移到回收站"));
        co_return;
    }
    try {
        std::vector<std::string> ids{*conversation};
        std::string origin = originDevice;
        co_await trash.trash(std::move(ids), std::nullopt, {}, std::move(origin));
    } catch (...) {
        if (platform::isCancellation(std::current_exception()))
            throw;
    }
    co_await performRefresh();
}

Async<void> SessionsWindowModel::restoreTrash(TrashRow row) {
    const std::shared_ptr<db::KXDB> database = trashDatabase();
    if (!database)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    try {
        store::ConversationTrashStore(*database).restore({row.conversationID}, std::nullopt, originDevice);
    } catch (...) {
        // The row stays in the trash after the refresh below, which is what the user sees.
        trashLog().error("restoring conversation " + row.conversationID + " from the trash failed");
    }
    co_await performRefresh();
}

Async<void> SessionsWindowModel::purgeTrash(TrashRow row) {
    const std::shared_ptr<db::KXDB> database = trashDatabase();
    if (!database)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    try {
        store::ConversationTrashStore(*database).purge(row.conversationID, std::nullopt);
    } catch (...) {
        // The row stays in the trash after the refresh below, which is what the user sees.
        trashLog().error("deleting conversation " + row.conversationID + " from the trash failed");
    }
    co_await performRefresh();
}

Async<void> SessionsWindowModel::emptyTrash() {
    const std::shared_ptr<db::KXDB> database = trashDatabase();
    if (!database)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    const store::ConversationTrashStore trash(*database);
    const std::vector<TrashRow> rows = trashRows_.peek();
    std::size_t failed = 0;
    for (const TrashRow& row : rows) {
        try {
            trash.purge(row.conversationID, std::nullopt);
        } catch (...) {
            ++failed; // the others are still deleted; the failed rows stay in the trash
        }
    }
    if (failed > 0)
        trashLog().error("emptying the trash left " + std::to_string(failed) + " of " +
                         std::to_string(rows.size()) + " conversations in it");
    co_await performRefresh();
}

// --- open in terminal ---

std::optional<std::string> SessionsWindowModel::openInTerminalCommand(const SessionItem& item) {
    const std::optional<std::string> session = resumeSessionID(item);
    if (!session)
        return std::nullopt;
    const TerminalAgent agent = item.agent();
    const std::optional<std::string> resume =
        agent.resumeCommand ? agent.resumeCommand(*session) : std::nullopt;
    if (!resume)
        return std::nullopt;
    std::string folder = item.project;
    if (folder.empty() && item.terminal)
        folder = item.terminal->target.cwd;
    if (folder.empty())
        return resume;
    return "cd " + shellQuoted(folder) + " && " + *resume;
}

void SessionsWindowModel::openSelectedInTerminal() {
    startTask(
        [](std::shared_ptr<SessionsWindowModel> self) { return self->performOpenSelectedInTerminal(); });
}

Async<void> SessionsWindowModel::performOpenSelectedInTerminal() {
    platform::MainQueue::assertCurrent(c_.executor);
    const std::optional<SessionItem> item = selectedItem();
    if (!item)
        co_return;
    const std::optional<std::string> command = openInTerminalCommand(*item);
    if (!command)
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    const std::string session = *resumeSessionID(*item);
    const std::string agent = item->agent().id;
    const Token ticket = selectionTicket_.peek();
    // The scan reads the process table off the main queue; the window stays responsive meanwhile.
    const ResumeScan scan = co_await c_.resumeScan();
    if (selectionTicket_.peek() != ticket)
        co_return;
    const TerminalProcessParsing::ReopenCheck check = TerminalProcessParsing::reopenCheck(session, scan);
    const std::string prefix = "reopen decision session=" + session + " agent=" + agent + " decision=";
    switch (check.kind) {
    case TerminalProcessParsing::ReopenKind::scanClean:
        reopenLog().notice(prefix + "open reason=mac-window:scan-clean");
        break;
    case TerminalProcessParsing::ReopenKind::alreadyRunning:
        reopenLog().notice(prefix + "refuse:already-running reason=mac-window");
        sendFeedback_.set(
            AppResources::tr("这个会话已经在终端里运行，没有再开一个窗口。请切换到那个终端窗口。"));
        co_return;
    case TerminalProcessParsing::ReopenKind::scanUnavailable:
        reopenLog().notice(prefix + "refuse:scan-unknown reason=mac-window:" + check.detail);
        sendFeedback_.set(AppResources::tr("暂时查不清这个会话是否已在运行，没有打开终端。请稍后再试。"));
        co_return;
    }
    bool opened = true;
    try {
        c_.opener->open(*command);
    } catch (...) {
        opened = false;
    }
    if (!opened)
        sendFeedback_.set(AppResources::tr("无法打开终端"));
}

// --- continue on phone ---

void SessionsWindowModel::continueOnPhone() {
    platform::MainQueue::assertCurrent(c_.executor);
    const Token ticket = selectionTicket_.peek();
    startTask([ticket](std::shared_ptr<SessionsWindowModel> self) -> Async<void> {
        if (self->selectionTicket_.peek() != ticket)
            co_return;
        co_await self->performContinueOnPhone();
    });
}

Async<void> SessionsWindowModel::performContinueOnPhone() {
    const std::optional<SessionItem> item = selectedItem();
    if (!c_.phoneContinue || !item || !item->peltoSessionId || isNotifyingPhone_.peek())
        co_return;
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    isNotifyingPhone_.set(true);
    phoneContinueNotice_.set(std::nullopt);
    const Token ticket = selectionTicket_.peek();
    SessionPhoneContinueResult result = SessionPhoneContinueResult::failed;
    try {
        result = co_await c_.phoneContinue->continueOnPhone(*item->peltoSessionId);
    } catch (...) {
        isNotifyingPhone_.set(false);
        throw;
    }
    if (selectionTicket_.peek() == ticket) {
        switch (result) {
        case SessionPhoneContinueResult::delivered:
            phoneContinueNotice_.set(AppResources::tr("已推送到手机，点按通知即可继续这个会话"));
            break;
        case SessionPhoneContinueResult::suppressed:
            phoneContinueNotice_.set(
                AppResources::tr("手机的通知设置（或免打扰时段）拦截了这条提醒，请在手机上直接打开该会话"));
            break;
        case SessionPhoneContinueResult::notPaired:
            phoneContinueNotice_.set(AppResources::tr("这台电脑还未配对账号，无法推送到手机"));
            break;
        case SessionPhoneContinueResult::failed:
            phoneContinueNotice_.set(AppResources::tr("推送失败，请检查网络后重试"));
            break;
        }
    }
    isNotifyingPhone_.set(false);
}

} // namespace zentrova::app
