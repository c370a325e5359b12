/*
 * Drives the sessions window's list: polling or a direct call starts a refresh, which reads the
 * sessions, folds them into conversations, reloads the trash rows, settles the selection and then
 * reloads the selected transcript. Views read the results through derived lists that overlay the
 * account transcript's details on the selected row alone. Spawned work starts from a weak
 * reference to the model, and `refreshInFlight_` keeps two refreshes from interleaving. A separate
 * scan reads the process table under a time limit for the reopen check.
 */
#include "app/SessionsWindow/SessionsWindowModel.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "app/SessionsWindow/ConversationFolder.hpp"
#include "app/SessionsWindow/SessionGrouping.hpp"
#include "db/KXDB.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Conversations/ConversationTrashStore.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::app {

using platform::Async;

namespace {
constexpr int trashListLimit = 500;
} // namespace

// The constructor is private, and tasks and refreshes need `weak_from_this` and
// `shared_from_this`, so a model has to be owned by a `shared_ptr` from the start.
std::shared_ptr<SessionsWindowModel> SessionsWindowModel::make(Collaborators collaborators) {
    return std::shared_ptr<SessionsWindowModel>(new SessionsWindowModel(std::move(collaborators)));
}

// Members initialise in declaration order, so `c_` must stay declared before `now_`, `sleeper_`
// and `backgroundExpanded_`, which read it after the argument has been moved from.
SessionsWindowModel::SessionsWindowModel(Collaborators collaborators)
    : c_(std::move(collaborators))
    , now_(c_.now ? c_.now : [] { return std::chrono::system_clock::now(); })
    , sleeper_(c_.sleeper)
    , backgroundExpanded_(registrar_, c_.defaults && c_.defaults->boolValue(backgroundExpandedKey)) {
    if (sleeper_ == nullptr)
        throw std::invalid_argument("the sessions window model needs a sleeper");
    if (!c_.trashDatabaseProvider)
        throw std::invalid_argument("the sessions window model needs the account database's provider");
    if (!c_.resumeScan) {
        if (!c_.pool)
            throw std::invalid_argument("the sessions window model needs a pool for its resume scan");
        platform::Sleeper* sleeper = sleeper_;
        c_.resumeScan = [sleeper, pool = *c_.pool]() {
            return defaultResumeScan(std::make_shared<platform::SystemProcessTable>(), *sleeper, pool);
        };
    }
}

SessionsWindowModel::~SessionsWindowModel() {
    // Nothing the model started may outlive it: its tasks hold it weakly and end at their next wait.
    pollTask_.peek().cancel();
    following_.peek().cancel();
    accountRead_.peek().cancel();
    draftSaveTask_.peek().cancel();
}

SessionsWindowModel::Token SessionsWindowModel::newToken() {
    return platform::SecureRandom::upperCaseUUID();
}

// Takes `body` by value so that the coroutine frame keeps the callable and its captures alive
// until it ends. If the model is already gone nothing runs; otherwise the strong reference moves
// into `body` and this frame keeps none of its own.
Async<void>
SessionsWindowModel::runWeak(std::weak_ptr<SessionsWindowModel> weak,
                             std::function<Async<void>(std::shared_ptr<SessionsWindowModel>)> body) {
    std::shared_ptr<SessionsWindowModel> self = weak.lock();
    if (!self)
        co_return;
    try {
        co_await body(std::move(self));
    } catch (...) {
        // Cancellation ends a task quietly; the operations themselves turn failures into texts.
    }
}

SessionsWindowModel::Task
SessionsWindowModel::startTask(std::function<Async<void>(std::shared_ptr<SessionsWindowModel>)> body) {
    std::weak_ptr<SessionsWindowModel> weak = weak_from_this();
    Task task;
    // Serials start at 1 because 0 in a `Task` means no task.
    task.serial = ++nextTaskSerial_;
    task.handle = platform::Runtime::spawn(c_.executor,
                                           [weak, body = std::move(body)]() { return runWeak(weak, body); });
    return task;
}

// --- polling ---

Async<void> SessionsWindowModel::pollLoop(std::weak_ptr<SessionsWindowModel> weak,
                                          std::chrono::nanoseconds interval, platform::Sleeper* sleeper) {
    // Sleeping comes first, so the first refresh is due one full interval after the start. The
    // interval and sleeper are passed in rather than read from the model, which is therefore not
    // held during the sleep; the lock below lasts for one pass.
    for (;;) {
        if (!co_await sleeper->sleepUnlessCancelled(interval))
            co_return;
        try {
            co_await platform::throwIfCancelled();
        } catch (...) {
            co_return;
        }
        std::shared_ptr<SessionsWindowModel> self = weak.lock();
        if (!self)
            co_return;
        // This only starts a task, so a slow refresh does not delay the next tick; a tick that
        // lands during one ends at the `refreshInFlight_` check.
        self->refresh();
    }
}

void SessionsWindowModel::startPolling() {
    platform::MainQueue::assertCurrent(c_.executor);
    // Set before the early return, so account reads are allowed again even when polling is off or
    // already running.
    accountReadsEnabled_.set(true);
    if (!c_.pollingInterval || pollTask_.peek().isPresent())
        return;
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(*c_.pollingInterval);
    std::weak_ptr<SessionsWindowModel> weak = weak_from_this();
    platform::Sleeper* sleeper = sleeper_;
    Task task;
    task.serial = ++nextTaskSerial_;
    task.handle = platform::Runtime::spawn(
        c_.executor, [weak, interval, sleeper]() { return pollLoop(weak, interval, sleeper); });
    pollTask_.set(std::move(task));
}

void SessionsWindowModel::stopPolling() {
    platform::MainQueue::assertCurrent(c_.executor);
    pollTask_.peek().cancel();
    // An empty task is not present, which lets a later `startPolling` start a new loop.
    pollTask_.set(Task{});
}

void SessionsWindowModel::refresh() {
    startTask([](std::shared_ptr<SessionsWindowModel> self) { return self->performRefresh(); });
}

// --- refresh ---

Async<void> SessionsWindowModel::performRefresh() {
    platform::MainQueue::assertCurrent(c_.executor);
    // No wait lies between this check and the set below, so on the main queue two refreshes cannot
    // both pass it; the later one ends without doing anything.
    if (refreshInFlight_.peek())
        co_return;
    // Held for the whole refresh: a view dropping the model mid-way must not end it half done.
    std::shared_ptr<SessionsWindowModel> keep = shared_from_this();
    refreshInFlight_.set(true);
    isLoading_.set(items_.peek().empty());
    try {
        SessionListProviding::Listing listing = co_await c_.provider->listSessions(now());
        items_.set(ConversationFolder::fold(listing.items));
        daemonReachable_.set(listing.daemonReachable);
        if (showArchived_.peek())
            archivedItems_.set(co_await c_.provider->archivedItems(now()));
        co_await refreshTrashRows();
        // A selected id can leave the list when its session is folded into another conversation.
        // If `a` now belongs to row `b`, the selection moves to `b`, and clearing `loadedDetail_`
        // drops the record of what was loaded. Without an owner the old id stays selected. The
        // check is skipped in archive mode, where the selection belongs to a different list.
        const std::optional<std::string> selected = selectedID_.peek();
        if (selected && !showArchived_.peek()) {
            const auto& list = items_.peek();
            const bool listed = std::any_of(list.begin(), list.end(),
                                            [&](const SessionItem& i) { return i.id == *selected; });
            if (!listed) {
                if (const std::optional<SessionItem> owner = ConversationFolder::owner(*selected, list)) {
                    remapping_.set(true);
                    setSelectedID(owner->id);
                    remapping_.set(false);
                    loadedDetail_.set(std::nullopt);
                }
            }
        }
        // Runs before the reload so that a row chosen here has its transcript read in the same
        // refresh.
        selectFirstIfNeeded();
        co_await reloadSelection(false);
    } catch (...) {
        // Both flags must drop on failure too: a `refreshInFlight_` left true would make each
        // later refresh return at once.
        isLoading_.set(false);
        refreshInFlight_.set(false);
        throw;
    }
    isLoading_.set(false);
    refreshInFlight_.set(false);
}

std::shared_ptr<db::KXDB> SessionsWindowModel::trashDatabase() const {
    return c_.trashDatabaseProvider();
}

Async<void> SessionsWindowModel::refreshTrashRows() {
    const std::shared_ptr<db::KXDB> database = trashDatabase();
    if (!database || database->state().isReadOnly()) {
        trashRows_.set({});
        co_return;
    }
    const store::ConversationTrashStore trash(*database);
    const std::int64_t nowMs = SessionItem::milliseconds(now());
    std::vector<store::TrashedConversation> listed;
    try {
        listed = trash.list(nowMs, trashListLimit);
    } catch (...) {
        // A failed read shows as an empty trash and does not stop the refresh that called it.
        listed.clear();
    }
    std::vector<TrashRow> rows;
    rows.reserve(listed.size());
    for (const store::TrashedConversation& entry : listed)
        rows.push_back({entry.primarySessionID.value_or(entry.conversationID), entry.conversationID,
                        entry.title, entry.remainingDays(nowMs)});
    trashRows_.set(std::move(rows));
}

// --- derived lists ---

std::vector<SessionItem> SessionsWindowModel::displayedItems() const {
    if (showArchived_.get())
        return archivedItems_.get();
    return withAccountPresentation(items_.get());
}

std::optional<SessionItem> SessionsWindowModel::displayedSelection() const {
    const std::optional<std::string>& id = selectedID_.get();
    if (!id)
        return std::nullopt;
    const auto& list = showArchived_.get() ? archivedItems_.get() : items_.get();
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const SessionItem& item) { return item.id == *id; });
    if (found == list.end())
        return std::nullopt;
    SessionItem item = *found;
    // An empty index compares unequal to any position, so the copy keeps its own values when no
    // row is presented.
    if (!showArchived_.get() && accountPresentedIndex(list) == static_cast<std::size_t>(found - list.begin()))
        presentAccount(item);
    return item;
}

// Returns pointers into the model's own vector and, for one row, to the caller's `presented`. They
// hold only while that list is not replaced and `presented` lives, so use them before any wait.
// With index 2 of five rows, `rows[2]` points at the shaped copy and the other four at the
// originals.
std::vector<const SessionItem*>
SessionsWindowModel::displayedRows(std::optional<SessionItem>& presented) const {
    const auto& list = showArchived_.get() ? archivedItems_.get() : items_.get();
    std::vector<const SessionItem*> rows;
    rows.reserve(list.size());
    for (const SessionItem& item : list)
        rows.push_back(&item);
    if (showArchived_.get())
        return rows;
    // Only the selected row takes the account presentation: it alone is copied, not the list.
    if (const auto index = accountPresentedIndex(list)) {
        presented = list[*index];
        presentAccount(*presented);
        rows[*index] = &*presented;
    }
    return rows;
}

std::vector<SessionGroup> SessionsWindowModel::groups() const {
    std::optional<SessionItem> presented;
    return SessionGrouping::groups(displayedRows(presented), filter_.get(), searchText_.get(), now());
}

std::vector<SessionItem> SessionsWindowModel::backgroundItems() const {
    const auto wallNow = std::chrono::system_clock::now();
    std::optional<SessionItem> presented;
    return SessionGrouping::backgroundItems(displayedRows(presented), filter_.get(), searchText_.get(),
                                            wallNow);
}

std::optional<SessionItem> SessionsWindowModel::selectedItem() const {
    const std::optional<std::string>& id = selectedID_.peek();
    if (!id)
        return std::nullopt;
    const auto& list = showArchived_.peek() ? archivedItems_.peek() : items_.peek();
    for (const SessionItem& item : list) {
        if (item.id != *id)
            continue;
        if (showArchived_.peek())
            return item;
        // Only the selected row takes the account presentation, so one row is enough to shape.
        std::vector<SessionItem> one = withAccountPresentation({item});
        return std::move(one.front());
    }
    return std::nullopt;
}

// The choice is the first row after grouping with the current filter and search, not the first of
// `items_`. An id already selected is kept even when it is not listed.
void SessionsWindowModel::selectFirstIfNeeded() {
    if (selectedID_.peek())
        return;
    const std::vector<SessionGroup> all = groups();
    if (all.empty() || all.front().items.empty())
        return;
    remapping_.set(true);
    setSelectedID(all.front().items.front().id);
    remapping_.set(false);
    loadDraftForSelection();
}

void SessionsWindowModel::setBackgroundExpanded(bool expanded) {
    if (c_.defaults)
        c_.defaults->set(backgroundExpandedKey, platform::DefaultsValue(expanded));
    backgroundExpanded_.set(expanded);
}

void SessionsWindowModel::setShowArchived(bool on) {
    // `set` reports whether the value changed, so repeating the current mode keeps the selection.
    if (!showArchived_.set(on))
        return;
    // An id from one list need not exist in the other. After switching back, the next refresh can
    // pick a first row, while switching on loads the archive right away.
    setSelectedID(std::nullopt);
    if (!on)
        return;
    startTask([](std::shared_ptr<SessionsWindowModel> self) -> Async<void> {
        self->archivedItems_.set(co_await self->c_.provider->archivedItems(self->now()));
        self->selectFirstIfNeeded();
        co_await self->reloadSelection(false);
    });
}

// --- the reopen check's process scan ---

namespace {

Async<std::vector<ProcessTableRow>> readProcessTable(std::shared_ptr<const platform::ProcessListing> table) {
    // The work shares ownership of the table and this buffer, so a blocking read that goes on
    // after its waiter is gone still writes to live memory.
    auto rows = std::make_shared<std::vector<ProcessTableRow>>();
    std::function<void()> work = [table, rows]() {
        *rows = TerminalProcessParsing::processTable(table->snapshot());
    };
    co_await platform::Runtime::runBlocking(std::move(work));
    co_return std::move(*rows);
}

} // namespace

Async<ResumeScan>
SessionsWindowModel::defaultResumeScan(std::shared_ptr<const platform::ProcessListing> table,
                                       platform::Sleeper& sleeper, platform::Executor pool,
                                       std::chrono::nanoseconds limit) {
    // The table is read on the blocking pool in a task of its own: a read that stalls past the limit
    // is left to end there, and the scan stops waiting for it.
    using Rows = std::vector<ProcessTableRow>;
    const platform::SharedTask<Rows> read =
        platform::SharedTask<Rows>::start(pool, [table]() { return readProcessTable(table); });
    std::optional<Rows> rows;
    try {
        rows = co_await platform::withDeadline(sleeper, limit, read.result());
    } catch (...) {
        // Cancellation passes through, so a cancelled caller does not get a scan result. A timeout
        // or failed read leaves `rows` without a value, which differs from a table with no rows.
        // At the default limit, a read that needs 7 seconds is given up after 5.
        if (platform::isCancellation(std::current_exception()))
            throw;
        rows.reset();
    }
    co_return TerminalProcessParsing::resumeScan(rows);
}

} // namespace zentrova::app
