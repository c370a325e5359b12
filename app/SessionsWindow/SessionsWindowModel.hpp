#pragma once
// The observable object behind the sessions window. It lists the sessions (polled), shows the
// selected transcript from local files, keeps a draft per session, types replies and approval answers
// into the agent's terminal, trashes and restores conversations, reopens a session in a terminal and
// asks the phone to continue one. Main queue only. Work that outlives a wait is fenced by opaque
// tokens (`selectionTicket`, `detailRequest`, `windowLifetime`): after every wait it compares its token
// and the selected item and drops its result silently when they changed. Outcomes reach the user as
// short texts in observable properties; nothing is thrown to a view.

#include "app/Inject/Injector/SessionWindowInjecting.hpp"
#include "app/Observation/ModelObservation.hpp"
#include "app/Sessions/AccountReplyTarget.hpp"
#include "app/Sessions/ResumeScan.hpp"
#include "app/SessionsWindow/AccountReplySending.hpp"
#include "app/SessionsWindow/AccountTranscriptReading.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "app/SessionsWindow/DisplayedAccountReply.hpp"
#include "app/SessionsWindow/DraftPersisting.hpp"
#include "app/SessionsWindow/PendingChoice.hpp"
#include "app/SessionsWindow/SelectedConversationChanges.hpp"
#include "app/SessionsWindow/SessionDetailState.hpp"
#include "app/SessionsWindow/SessionFilter.hpp"
#include "app/SessionsWindow/SessionGroup.hpp"
#include "app/SessionsWindow/SessionItem.hpp"
#include "app/SessionsWindow/SessionListProviding.hpp"
#include "app/SessionsWindow/SessionPhoneContinuing.hpp"
#include "app/SessionsWindow/SessionTranscriptReading.hpp"
#include "app/SessionsWindow/TrashRow.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::platform {
class DefaultsStore;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform
namespace zentrova::kit {
class DetailCacheGating;
}
namespace zentrova::store {
using DetailCacheGating = kit::DetailCacheGating;
}

namespace zentrova::app {

class TerminalCommandOpening;

class SessionsWindowModel : public std::enable_shared_from_this<SessionsWindowModel> {
public:
    using Date = SessionItem::Date;
    using Token = std::string;

    static constexpr const char* backgroundExpandedKey = "sessionWindow.backgroundExpanded";
    static constexpr std::chrono::milliseconds draftSaveDelay{300};
    /// The longest the reopen check waits for the process table before it counts as unreadable.
    static constexpr std::chrono::seconds processScanLimit{5};

    /// A running task kept by the model; compared by identity (each start is a new one).
    struct Task {
        platform::TaskHandle handle;
        std::uint64_t serial = 0;
        /// Set for a task whose end others await (a read, a reply): cancelling ends it.
        std::function<void()> stop;
        bool isPresent() const { return serial != 0; }
        void cancel() const {
            if (serial == 0)
                return;
            if (stop)
                stop();
            else
                handle.cancel();
        }
        friend bool operator==(const Task& a, const Task& b) { return a.serial == b.serial; }
    };

    /// Which local transcript is on display and the newest modification time of its files.
    struct LoadedDetail {
        std::string id;
        std::chrono::system_clock::time_point mtime;
        friend bool operator==(const LoadedDetail&, const LoadedDetail&) = default;
    };

    /// The collaborators, in the order the application passes them; the optional ones may be null.
    struct Collaborators {
        std::shared_ptr<SessionListProviding> provider;
        std::shared_ptr<SessionTranscriptReading> reader;
        std::shared_ptr<SessionWindowInjecting> injector;
        std::shared_ptr<TerminalCommandOpening> opener;
        std::shared_ptr<SessionPhoneContinuing> phoneContinue;
        /// Also the read-mark reporter when it is a `DisplayedReplyReporting`.
        std::shared_ptr<AccountTranscriptReading> accountReader;
        std::shared_ptr<AccountReplySending> accountSender;
        std::optional<SelectedConversationChanges> accountChanges;
        std::shared_ptr<DraftPersisting> drafts;
        std::shared_ptr<store::DetailCacheGating> detailCache;
        /// Null: the system clock.
        std::function<Date()> now;
        /// Absent: no polling.
        std::optional<std::chrono::duration<double>> pollingInterval;
        /// Required: the signed-in account's database (the application's store provider's).
        std::function<std::shared_ptr<db::KXDB>()> trashDatabaseProvider;
        std::shared_ptr<platform::DefaultsStore> defaults;
        /// Null: `defaultResumeScan` over the system's process table, read on `pool`.
        std::function<platform::Async<ResumeScan>()> resumeScan;
        /// The application's pool; required unless `resumeScan` is given.
        std::optional<platform::Executor> pool;
        /// The main queue's executor the model's tasks run on.
        platform::Executor executor;
        /// Required: the application's sleeper (a test's own); it must outlive the model.
        platform::Sleeper* sleeper = nullptr;
    };

    /// Throws `std::invalid_argument` without a sleeper, a trash database provider, or (with no
    /// `resumeScan`) a pool.
    static std::shared_ptr<SessionsWindowModel> make(Collaborators collaborators);
    SessionsWindowModel(const SessionsWindowModel&) = delete;
    SessionsWindowModel& operator=(const SessionsWindowModel&) = delete;
    ~SessionsWindowModel();

    ObservationRegistrar& registrar() { return registrar_; }

    // --- list and polling ---

    /// Allows account work again and starts the polling task unless one runs (or polling is off).
    void startPolling();
    /// Cancels the polling task; the window's owner calls it when the window closes.
    void stopPolling();
    /// Starts one refresh on the main queue and returns.
    void refresh();
    /// The main queue's executor the model runs on (its views run there too).
    const platform::Executor& executor() const { return c_.executor; }
    /// The application's sleeper the model was given; its windows' waits sleep on it too.
    platform::Sleeper& sleeper() const { return *sleeper_; }
    platform::Async<void> performRefresh();
    platform::Async<void> refreshTrashRows();
    std::vector<SessionGroup> groups() const;
    std::vector<SessionItem> backgroundItems() const;
    /// The list the window shows before filtering.
    std::vector<SessionItem> displayedItems() const;
    /// The selected row as the list shows it (none when nothing is selected or the row is not in the
    /// list); only that row is copied.
    std::optional<SessionItem> displayedSelection() const;

    const std::vector<SessionItem>& items() const { return items_.get(); }
    const std::vector<SessionItem>& archivedItems() const { return archivedItems_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    bool daemonReachable() const { return daemonReachable_.get(); }
    const std::vector<TrashRow>& trashRows() const { return trashRows_.get(); }
    const std::string& searchText() const { return searchText_.get(); }
    void setSearchText(std::string text) { searchText_.set(std::move(text)); }
    SessionFilter filter() const { return filter_.get(); }
    void setFilter(SessionFilter filter) { filter_.set(filter); }
    bool showArchived() const { return showArchived_.get(); }
    void setShowArchived(bool on);
    bool backgroundExpanded() const { return backgroundExpanded_.get(); }
    void setBackgroundExpanded(bool expanded);
    const Task& pollTask() const { return pollTask_.get(); }
    bool refreshInFlight() const { return refreshInFlight_.get(); }

    // --- selection and detail ---

    const std::optional<std::string>& selectedID() const { return selectedID_.get(); }
    void setSelectedID(std::optional<std::string> id);
    const SessionDetailState& detail() const { return detail_.get(); }
    const std::optional<LoadedDetail>& loadedDetail() const { return loadedDetail_.get(); }
    const Token& selectionTicket() const { return selectionTicket_.get(); }
    const Token& detailRequest() const { return detailRequest_.get(); }
    const Token& windowLifetime() const { return windowLifetime_.get(); }
    platform::Async<void> retryDetail();
    static std::string unavailableText(const SessionItem& item);

    // --- account transcripts ---

    bool accountReadsEnabled() const { return accountReadsEnabled_.get(); }
    const std::optional<std::string>& accountNote() const { return accountNote_.get(); }
    const std::optional<std::string>& readingID() const { return readingID_.get(); }
    /// Stops all account work when the window closes or the account changes.
    void closeAccountDetail();
    /// Loads earlier pages of the account transcript on display.
    platform::Async<void> readEarlier();
    /// Reports a reply the window has shown as read (retried after 2 s and 8 s).
    platform::Async<void> didDisplayReply(DisplayedAccountReply reply);
    const std::optional<std::string>& followingID() const { return followingID_.get(); }
    const Task& following() const { return following_.get(); }
    const std::optional<DisplayedAccountReply>& reportedReply() const { return reportedReply_; }

    // --- composer ---

    const std::string& draft() const { return draft_.get(); }
    /// The composer's text as typed; call `draftDidChange` after a change the user made.
    void setDraft(std::string text) { draft_.set(std::move(text)); }
    void draftDidChange();
    void flushDraft();
    bool isSending() const { return isSending_.get(); }
    const std::optional<std::string>& sendFeedback() const { return sendFeedback_.get(); }
    std::optional<std::string> composerBlockReason() const;
    bool canSend() const;
    void sendDraft();
    platform::Async<void> performSendDraft();
    static std::string sendFailureText(const TerminalInjectOutcome& outcome, const std::string& reason);
    const std::optional<std::string>& draftSessionID() const { return draftSessionID_.get(); }
    const std::map<std::string, std::string>& memoryDrafts() const { return memoryDrafts_.get(); }

    // --- approval card ---

    const std::optional<PendingChoice>& pendingChoice() const { return pendingChoice_.get(); }
    bool showApprovalCard() const;
    void approve();
    void reject();
    platform::Async<void> performChoose(std::optional<kit::TerminalInjectOption> option);
    static std::optional<kit::TerminalInjectOption>
    approveOption(const std::vector<kit::TerminalInjectOption>& options);
    static std::optional<kit::TerminalInjectOption>
    rejectOption(const std::vector<kit::TerminalInjectOption>& options);

    // --- trash, terminal, phone ---

    platform::Async<void> moveToTrash(SessionItem item);
    platform::Async<void> restoreTrash(TrashRow row);
    platform::Async<void> purgeTrash(TrashRow row);
    platform::Async<void> emptyTrash();
    /// Starts the reopen of the selected session in a new terminal window on the main queue.
    void openSelectedInTerminal();
    platform::Async<void> performOpenSelectedInTerminal();
    static std::optional<std::string> openInTerminalCommand(const SessionItem& item);
    void continueOnPhone();
    /// A continue-on-phone service was given (the composer offers the button only then).
    bool hasPhoneContinue() const { return c_.phoneContinue != nullptr; }
    bool isNotifyingPhone() const { return isNotifyingPhone_.get(); }
    const std::optional<std::string>& phoneContinueNotice() const { return phoneContinueNotice_.get(); }

    /// The reopen check's process scan: the process table read off the main queue (at most `limit`),
    /// "ps-failed" when it cannot be read in time.
    static platform::Async<ResumeScan>
    defaultResumeScan(std::shared_ptr<const platform::ProcessListing> table, platform::Sleeper& sleeper,
                      platform::Executor pool, std::chrono::nanoseconds limit = processScanLimit);

private:
    explicit SessionsWindowModel(Collaborators collaborators);

    // Tasks of the model: on its queue, holding it weakly (a gone model ends them).
    Task startTask(std::function<platform::Async<void>(std::shared_ptr<SessionsWindowModel>)> body);
    static platform::Async<void>
    runWeak(std::weak_ptr<SessionsWindowModel> weak,
            std::function<platform::Async<void>(std::shared_ptr<SessionsWindowModel>)> body);
    static platform::Async<void> pollLoop(std::weak_ptr<SessionsWindowModel> weak,
                                          std::chrono::nanoseconds interval, platform::Sleeper* sleeper);
    Date now() const { return now_(); }
    static Token newToken();
    std::optional<SessionItem> selectedItem() const;
    /// Where in `list` the selected daemon row is whose account transcript is on display.
    std::optional<std::size_t> accountPresentedIndex(const std::vector<SessionItem>& list) const;
    /// `item` showing what the account transcript on display says (its title, answer and agent).
    void presentAccount(SessionItem& item) const;
    /// The list with the selected daemon row showing what its account transcript on display says.
    std::vector<SessionItem> withAccountPresentation(std::vector<SessionItem> list) const;
    /// The displayed list as pointers into the model's list, the presented row pointing at
    /// `presented`, which the caller keeps while it reads them.
    std::vector<const SessionItem*> displayedRows(std::optional<SessionItem>& presented) const;
    void selectFirstIfNeeded();

    // Selection and detail.
    void selectionDidChange(const std::optional<std::string>& old);
    void cancelDetailRead(bool preservingOfflineNote);
    platform::Async<void> reloadSelection(bool force);
    bool isAccountFirst(const SessionItem& item) const;
    platform::Async<SessionWindowTranscript> readLocal(SessionItem item, std::vector<SessionItem> members);
    void showLocally(const SessionItem& item, SessionWindowTranscript transcript,
                     std::chrono::system_clock::time_point mtime);

    // Account transcripts and replies.
    bool hasAccountReader() const;
    /// Both the account reader and the reply sender are given.
    bool hasAccountServices() const;
    bool showsAccountTranscriptOf(const SessionItem& item) const;
    /// The account transcript on display, if any.
    const SessionWindowTranscript* shownAccountTranscript() const;
    void follow(const AccountTranscriptVersion& version);
    static platform::Async<void> followLoop(std::weak_ptr<SessionsWindowModel> weak,
                                            std::shared_ptr<ConversationTickStream> stream,
                                            AccountTranscriptVersion version, Token ticket,
                                            SelectedConversationChanges changes, platform::Sleeper* sleeper);
    platform::Async<void> refreshSelectedConversation(std::string id, Token ticket,
                                                      SelectedConversationChanges changes);

    platform::Async<void> readAccountTranscript(SessionItem item, bool force, bool earlier,
                                                std::optional<SessionWindowTranscript> localFallback);

    // Composer.
    /// What a send settles with: the feedback text (none when it went out) and whether the detail
    /// is read again afterwards.
    struct SendResult {
        std::optional<std::string> notice;
        bool reload = false;
        /// The account reply's pending receipt, settled once the result is applied.
        std::optional<std::string> receiptID;
        std::optional<AccountTranscriptVersion> receiptVersion;
    };
    /// Where an account reply goes: the daemon session, against the transcript version on display.
    struct Destination {
        AccountReplyTarget target;
        AccountTranscriptVersion version;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    std::optional<Destination> accountDestination() const;
    /// Where a send of the draft would go now, compared between the press and the send.
    struct SendRoute {
        std::optional<Destination> destination;
        friend bool operator==(const SendRoute&, const SendRoute&) = default;
    };
    SendRoute currentSendRoute() const;
    bool hasAccountDestination() const;
    /// A running daemon session whose transcript on display is the one the reply would answer.
    bool awaitsAgentReply(const SessionItem& item) const;
    /// The account reply of `text` when the draft goes to the account; nothing for the terminal path.
    platform::Async<std::optional<SendResult>> sendAccountReply(std::string text);
    platform::Async<void> finishAccountReceipt(SendResult result);
    void loadDraftForSelection();
    void saveDraft(const std::string& text, const std::string& sessionID);
    std::string storedDraft(const std::string& sessionID) const;

    // Approval card.
    platform::Async<void> refreshApprovalOptions(SessionItem item);
    void choose(std::optional<kit::TerminalInjectOption> option);

    // Phone.
    platform::Async<void> performContinueOnPhone();
    std::shared_ptr<db::KXDB> trashDatabase() const;

    ObservationRegistrar registrar_;
    Collaborators c_;
    std::function<Date()> now_;
    platform::Sleeper* sleeper_;
    std::uint64_t nextTaskSerial_ = 0;

    Published<std::vector<SessionItem>> items_{registrar_};
    Published<std::vector<SessionItem>> archivedItems_{registrar_};
    Published<bool> isLoading_{registrar_, false};
    Published<bool> daemonReachable_{registrar_, true};
    Published<SessionDetailState> detail_{registrar_, SessionDetailState::loading()};
    Published<std::optional<PendingChoice>> pendingChoice_{registrar_};
    Published<bool> isSending_{registrar_, false};
    Published<std::optional<std::string>> sendFeedback_{registrar_};
    Published<bool> isNotifyingPhone_{registrar_, false};
    Published<std::optional<std::string>> phoneContinueNotice_{registrar_};
    Published<std::string> searchText_{registrar_};
    Published<SessionFilter> filter_{registrar_, SessionFilter::all};
    Published<bool> showArchived_{registrar_, false};
    Published<std::optional<std::string>> selectedID_{registrar_};
    Published<std::string> draft_{registrar_};
    Published<Token> detailRequest_{registrar_, newToken()};
    Published<Token> selectionTicket_{registrar_, newToken()};
    Published<Token> windowLifetime_{registrar_, newToken()};
    Published<std::map<std::string, std::string>> memoryDrafts_{registrar_};
    Published<std::optional<std::string>> readingID_{registrar_};
    Published<bool> accountReadsEnabled_{registrar_, true};
    Published<std::optional<std::string>> accountNote_{registrar_};
    Published<std::optional<std::string>> followingID_{registrar_};
    Published<Task> following_{registrar_};
    Published<Task> accountRead_{registrar_};
    Published<std::vector<TrashRow>> trashRows_{registrar_};
    Published<Task> pollTask_{registrar_};
    Published<bool> refreshInFlight_{registrar_, false};
    Published<bool> remapping_{registrar_, false};
    Published<Task> draftSaveTask_{registrar_};
    Published<Task> sendingAccountReply_{registrar_};
    std::optional<DisplayedAccountReply> reportedReply_;
    Published<std::optional<std::string>> draftSessionID_{registrar_};
    Published<std::optional<LoadedDetail>> loadedDetail_{registrar_};
    Published<bool> backgroundExpanded_;
};

} // namespace zentrova::app
