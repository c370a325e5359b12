/*
 * Holds the user's mirror choices, starts and stops the three engines to match them, and publishes
 * the result to observers, the notify state and the owner claim. A change is stored in the
 * defaults and copied to the settings box before engines are woken, so their next pass reads the
 * new value. State lives on the main queue; engine work is spawned from there, and its failures
 * are dropped. A repeating observer loop renews the claim and copies the engines' statuses, from
 * which the display texts are derived. Claims are numbered, so a slow background write cannot
 * replace a newer one.
 */
#include "app/Mirror/Controller/TerminalMirrorController.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Controller/MirrorOwnerClaims.hpp"
#include "app/Push/MirrorAgent.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unistd.h>
#include <utility>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& mirrorLog() {
    static const platform::Logger logger(platform::logSubsystem, "mirror");
    return logger;
}

// The key is the Chinese text itself. The bundle is held in a local so that the raw pointer stays
// valid during the lookup.
std::string localized(const std::string& key) {
    const auto bundle = AppResources::bundle();
    return domain::ZVLocalizer::string(key, bundle.get(), domain::ZVLanguage::resolved());
}

std::string formatted(const std::string& key, const std::vector<domain::ZVFormatArg>& arguments) {
    const auto bundle = AppResources::bundle();
    return domain::ZVLocalizer::format(key, bundle.get(), domain::ZVLanguage::resolved(), arguments);
}

// The body is taken by value so that the closure lives in this coroutine's frame. A lambda that is
// itself a coroutine reads its captures from the closure, which must therefore last until the work
// ends.
Async<void> ignoringFailure(std::function<Async<void>()> body) {
    try {
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        // Engine work started by the controller reports through the engines' statuses only.
    }
}

} // namespace

// --- choices ---

bool TerminalMirrorController::dshEnabledFromDefaults(const platform::DefaultsStore& defaults) {
    // A missing value, or one that is not a boolean, counts as on; only a stored false turns dsh
    // off.
    const auto stored = defaults.value(dshEnabledKey);
    if (!stored || !stored->asBool())
        return true;
    return *stored->asBool();
}

TerminalMirrorController::Choices
TerminalMirrorController::readChoices(const platform::DefaultsStore& defaults) {
    Choices choices;
    const auto enabled = defaults.value(enabledKey);
    // The presence of the key, not its value, records that the user has chosen: a stored false is
    // decided and off, no key is undecided and off.
    choices.decided = enabled.has_value();
    choices.enabled = defaults.boolValue(enabledKey);
    if (const auto excluded = defaults.value(excludedKey); excluded && excluded->asArray())
        for (const auto& item : *excluded->asArray())
            if (item.asString())
                choices.excludedProjects.push_back(*item.asString());
    choices.dshEnabled = dshEnabledFromDefaults(defaults);
    return choices;
}

// The controller must be owned by a shared_ptr, because shared_from_this and weak_from_this are
// used later. Neither works inside the constructor, so the observer loop is attached by a separate
// call.
std::shared_ptr<TerminalMirrorController> TerminalMirrorController::make(Parts parts) {
    return std::shared_ptr<TerminalMirrorController>(new TerminalMirrorController(std::move(parts)));
}

TerminalMirrorController::TerminalMirrorController(Parts parts)
    : p_(std::move(parts)) {
    if (!p_.clock)
        throw std::invalid_argument("TerminalMirrorController needs a clock");
    if (!p_.sleeper)
        throw std::invalid_argument("TerminalMirrorController needs a sleeper");
    // The clock and sleeper are required, while a missing box or pid gets a default here. Later
    // code dereferences both without checking.
    if (!p_.box)
        p_.box = std::make_shared<MirrorSettingsBox>();
    if (!p_.pid)
        p_.pid = std::int32_t(::getpid());
    const Choices choices = readChoices(*p_.defaults);
    enabled_ = choices.enabled;
    decided_ = choices.decided;
    excludedProjects_ = choices.excludedProjects;
    dshEnabled_ = choices.dshEnabled;
    // The box is filled before an engine can be started by this controller, so a first pass
    // already sees the stored choices.
    p_.box->setEnabled(enabled_);
    p_.box->setExcludedProjects(excludedProjects_);
}

void TerminalMirrorController::addObserver(std::function<void()> observer) {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    observers_.push_back(std::move(observer));
}

template <class T>
void TerminalMirrorController::assign(T& field, T value) {
    // Storing an equal value tells the observers nothing, so callers may assign freely without
    // causing a redraw.
    if (field == value)
        return;
    field = std::move(value);
    notify();
}

void TerminalMirrorController::assignStatus(TerminalMirrorStatus& field, TerminalMirrorStatus value) {
    // Each engine's full pass stamps its time (every 30 s while none of its sessions runs, 10 s
    // while one does): compared with it, the 2 s look would draw every view again for nothing.
    const auto shown = [](TerminalMirrorStatus status) {
        // The time is blanked only if there is one, so the first sync still counts as a change.
        // Going from no time to 10:00 notifies, since statusText depends on it; going from 10:00
        // to 10:30 alone is stored silently.
        if (status.lastSyncAt)
            status.lastSyncAt = WallTime{};
        return status;
    };
    const bool changed = !(shown(field) == shown(value));
    field = std::move(value);
    if (changed)
        notify();
}

void TerminalMirrorController::notify() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    for (const auto& observer : observers_)
        if (observer)
            observer();
}

void TerminalMirrorController::spawn(std::function<Async<void>()> body) {
    platform::Runtime::spawn(p_.mainExecutor, [body = std::move(body)] { return ignoringFailure(body); });
}

// --- operations ---

void TerminalMirrorController::sync() {
    // Brings the engines in line with the current choices. The closures hold the engine, not the
    // controller, so work under way does not depend on the controller's lifetime.
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    publishNotifyState();
    publishOwnerClaim();
    // Mirroring needs both the switch and bound credentials. With the switch on but no credentials
    // the engines are stopped, and the claim published above is a disabled one.
    if (enabled_ && p_.credentialsBound && p_.credentialsBound()) {
        spawn([e = p_.claude] { return e->start(claudeStartDelay); });
        spawn([e = p_.codex] { return e->start(codexStartDelay); });
        // When dsh is off it is just not started here; setDshEnabled has already asked it to stop.
        if (dshEnabled_)
            spawn([e = p_.dsh] { return e->start(dshStartDelay); });
        if (p_.openStatus)
            spawn([s = p_.openStatus] { return s->start(); });
    } else {
        spawn([e = p_.claude] { return e->stop(); });
        spawn([e = p_.codex] { return e->stop(); });
        spawn([e = p_.dsh] { return e->stop(); });
        if (p_.openStatus)
            spawn([s = p_.openStatus] { return s->stop(); });
    }
}

void TerminalMirrorController::setEnabled(bool on) {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    // A first decision counts as a change even if the flag stays off, because statusText then
    // shows a different text.
    const bool changed = enabled_ != on || !decided_;
    enabled_ = on;
    decided_ = true;
    p_.defaults->set(enabledKey, on);
    p_.box->setEnabled(on);
    // A fresh schedule makes the next claim due at once. Without it, a repeated call with the same
    // flag within 8 s would publish nothing.
    claimSchedule_ = OwnerClaimSchedule{};
    if (changed)
        notify();
    if (on) {
        sync();
        return;
    }
    // The off claim is written before the engines are asked to end their sessions, so it does not
    // wait for them.
    writeOffClaim();
    // The shown status is switched off now instead of at the observer's next look. Its mirrored
    // count is kept.
    TerminalMirrorStatus next = status_;
    next.enabled = false;
    next.runningCount = 0;
    assign(status_, std::move(next));
    publishNotifyState();
    spawn([e = p_.claude] { return e->stopAndEndRunning(); });
    spawn([e = p_.codex] { return e->stopAndEndRunning(); });
    spawn([e = p_.dsh] { return e->stopAndEndRunning(); });
    if (p_.openStatus)
        spawn([s = p_.openStatus] { return s->stop(); });
}

void TerminalMirrorController::setExcluded(const std::string& path, bool excluded) {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    // Dropping each match before adding the path once keeps the list free of duplicates. Excluding
    // /a from a list of /b, /a gives /b, /a again, which is then sorted to /a, /b.
    std::vector<std::string> next;
    for (const auto& item : excludedProjects_)
        if (item != path)
            next.push_back(item);
    if (excluded)
        next.push_back(path);
    // With a fixed order, the same set of projects compares equal in assign and causes no needless
    // notification.
    std::sort(next.begin(), next.end());
    platform::DefaultsValue::Array stored;
    for (const auto& item : next)
        stored.emplace_back(item);
    p_.defaults->set(excludedKey, std::move(stored));
    // The box comes before the ticks below, which would otherwise run a pass with the old
    // exclusions. It gets a copy, since the list is moved from in the next step.
    p_.box->setExcludedProjects(next);
    assign(excludedProjects_, std::move(next));
    if (enabled_) {
        spawn([e = p_.claude] { return e->tick(); });
        spawn([e = p_.codex] { return e->tick(); });
        spawn([e = p_.dsh] { return e->tick(); });
    }
}

void TerminalMirrorController::setDshEnabled(bool on) {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    p_.defaults->set(dshEnabledKey, on);
    assign(dshEnabled_, on);
    // Switching dsh off ends its sessions whatever the main switch says, while switching it on
    // starts the engine only if mirroring is enabled and credentials are bound.
    if (!on) {
        TerminalMirrorStatus next = dshStatus_;
        next.enabled = false;
        assign(dshStatus_, std::move(next));
        spawn([e = p_.dsh] { return e->stopAndEndRunning(); });
        return;
    }
    if (enabled_ && p_.credentialsBound && p_.credentialsBound())
        spawn([e = p_.dsh] { return e->start(dshStartDelay); });
}

void TerminalMirrorController::turnOffLocally() {
    // Changes only the local choice, the shown status, the notify state and the claim. No engine
    // is called from here; engines see the change through the box, and a caller that needs their
    // sessions ended must ask for that separately.
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    const bool changed = enabled_ || !decided_;
    enabled_ = false;
    decided_ = true;
    p_.defaults->set(enabledKey, false);
    p_.box->setEnabled(false);
    if (changed)
        notify();
    assign(status_, TerminalMirrorStatus{});
    publishNotifyState();
    writeOffClaim();
}

Async<MirrorPurgeResult>
TerminalMirrorController::purgeServerCopies(std::optional<UsageAccountContext> context) {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    // This reference keeps the controller, and with it p_, alive across the awaits below.
    auto self = shared_from_this();
    MirrorPurgeResult total;
    if (p_.openStatus) {
        try {
            auto stopping = p_.openStatus->stop();
            co_await std::move(stopping);
        } catch (...) {
            // Stopping only keeps the open-status loop from publishing during the purge; the purge
            // goes on either way.
        }
    }
    const std::array<std::shared_ptr<MirrorEngineControl>, 3> engines{p_.codex, p_.dsh, p_.claude};
    // The engines are purged one after another and their counts added up: 3 deleted with 1 failed,
    // then 2 deleted with none failed, gives 5 and 1.
    for (const auto& engine : engines) {
        try {
            auto purging = engine->purgeAll(context);
            const MirrorPurgeResult result = co_await std::move(purging);
            total.deleted += result.deleted;
            total.failed += result.failed;
        } catch (...) {
            // Engines never throw here; a failure would count nothing.
        }
    }
    co_return total;
}

Async<void> TerminalMirrorController::shutdown() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    auto self = shared_from_this();
    // The off claim is written synchronously before the first await, so it is attempted even if
    // the process ends while the engines are still closing sessions.
    writeOffClaim();
    if (p_.openStatus) {
        try {
            auto stopping = p_.openStatus->stop();
            co_await std::move(stopping);
        } catch (...) {
            // Shutting down: the loop ends with the process whatever it reports.
        }
    }
    const std::array<std::shared_ptr<MirrorEngineControl>, 3> engines{p_.claude, p_.codex, p_.dsh};
    for (const auto& engine : engines) {
        try {
            auto ending = engine->stopAndEndRunning();
            co_await std::move(ending);
        } catch (...) {
            // The other engines still end theirs; this one's sessions may stay open on the relay.
            mirrorLog().error("ending an engine's running mirrors at shutdown failed");
        }
    }
    // The presence is disconnected last, so that it stays available while the engines end their
    // sessions.
    if (p_.disconnectPresence) {
        try {
            auto disconnecting = p_.disconnectPresence();
            co_await std::move(disconnecting);
        } catch (...) {
            mirrorLog().error("disconnecting the mirror presence at shutdown failed");
        }
    }
}

Async<std::vector<std::string>> TerminalMirrorController::runningSessionIds() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    auto self = shared_from_this();
    std::vector<std::string> ids;
    const std::array<std::shared_ptr<MirrorEngineControl>, 3> engines{p_.claude, p_.codex, p_.dsh};
    // Unlike the purge and the shutdown, this loop lets an engine's failure reach the caller, who
    // then gets no partial list.
    for (const auto& engine : engines) {
        auto listing = engine->runningPeltoSessionIds();
        const auto some = co_await std::move(listing);
        ids.insert(ids.end(), some.begin(), some.end());
    }
    co_return ids;
}

void TerminalMirrorController::publishNotifyState() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    if (!p_.publishNotify)
        return;
    const bool on = enabled_;
    // The two flags tell three states apart: on is true and false, switched off is false and true,
    // never decided is false and false. Both are computed now, so the spawned task reports the
    // state at the time of the call.
    const bool explicitlyOff = decided_ && !enabled_;
    spawn([publish = p_.publishNotify, on, explicitlyOff] { return publish(on, explicitlyOff); });
}

// --- owner claim ---

void TerminalMirrorController::publishOwnerClaim() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    const bool live = enabled_ && p_.credentialsBound && p_.credentialsBound();
    const WallTime now = p_.clock->now();
    // The schedule records the claim as made before it is written. A failed write is therefore not
    // repeated at the next look but when the next claim falls due, 8 s later or when the flag
    // changes.
    if (!claimSchedule_.take(live, now))
        return;
    // The number orders claims by when they were issued, not when they finish. If claim 5 is still
    // listing sessions when a switch-off writes claim 6, then 5 is below 6 and is dropped. The
    // locals below are copied so that the background task does not touch the controller.
    const std::uint64_t sequence = ++claimsIssued_;
    const auto directory = p_.stateDirectory;
    const auto writer = claimWriter_;
    const std::int32_t pid = *p_.pid;
    // The live ids come from the engines' state files: read and written off the main queue.
    ++writer->pending;
    spawn([=]() -> Async<void> {
        auto writing = platform::Runtime::runBlocking([=] {
            const auto ids = live ? MirrorOwnerClaims::liveIdSets(directory) : MirrorOwnerClaims::LiveIds{};
            const auto file = MirrorOwnerClaims::claim(live, pid, now, ids);
            // The lock is taken only after the state files have been read, so writeOffClaim on the
            // main queue may wait for a file write but not for the whole listing.
            std::lock_guard lock(writer->lock);
            if (sequence < writer->written)
                return; // a newer claim is on disk already
            writer->write(directory, file, sequence);
        });
        try {
            co_await std::move(writing);
        } catch (...) {
            // Only cancellation gets here; the write handles its own failure above.
        }
        // Reached after success and failure alike, so the count of claims under way returns to its
        // earlier value.
        --writer->pending;
    });
}

void TerminalMirrorController::writeOffClaim() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    // Runs on the calling thread and bypasses the schedule. Its number is the highest issued so
    // far, so it needs no comparison with the written one, and earlier claims still under way are
    // dropped once it is on disk.
    const std::uint64_t sequence = ++claimsIssued_;
    const auto file = MirrorOwnerClaims::claim(false, *p_.pid, p_.clock->now(), {});
    std::lock_guard lock(claimWriter_->lock);
    claimWriter_->write(p_.stateDirectory, file, sequence);
}

void TerminalMirrorController::ClaimWriter::write(const std::filesystem::path& directory,
                                                  const MirrorOwnerClaims::File& file,
                                                  std::uint64_t sequence) {
    std::error_code error;
    const bool there = std::filesystem::is_directory(directory, error);
    // The caller must hold the writer's lock. If the folder was there at the last successful write
    // and is now gone, this claim is skipped and the flag cleared, so a removed folder is not
    // written to straight away. The claim after that is attempted even if the folder is still
    // absent, as is the very first one.
    if (!there && std::exchange(folderSeen, false))
        return;
    try {
        MirrorOwnerClaims::write(directory, file);
        // The number advances only on success. If claim 6 fails, claim 5 may still be written, as
        // it is newer than what is on disk.
        written = sequence;
        folderSeen = true;
    } catch (...) {
        // The next due claim tries again.
    }
}

// --- status observer ---

void TerminalMirrorController::attachStatusObserver() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    // A second call does nothing, so only one loop runs for each controller.
    if (observer_)
        return;
    // The loop gets a weak pointer because a strong one would keep the controller alive for as
    // long as the loop runs.
    std::weak_ptr<TerminalMirrorController> weak = weak_from_this();
    observer_ = platform::Runtime::spawn(p_.mainExecutor,
                                         [weak, sleeper = p_.sleeper] { return observe(weak, sleeper); });
}

Async<void> TerminalMirrorController::observe(std::weak_ptr<TerminalMirrorController> weak,
                                              std::shared_ptr<platform::Sleeper> sleeper) {
    for (;;) {
        // The last look may have let the controller go (it held the last reference): no sleep after
        // it, since what the sleeper reads (its clock) may have gone with the controller.
        if (weak.expired())
            co_return;
        try {
            auto sleeping = sleeper->sleep(observerInterval);
            co_await std::move(sleeping);
        } catch (...) {
            // A sleep cut short only brings the next look forward; a controller gone ends the loop.
        }
        // The strong reference lasts for one look only and is released at the end of the
        // iteration, before the next sleep.
        auto self = weak.lock();
        if (!self)
            co_return;
        // This is called at each look, but the schedule lets an unchanged claim through only after
        // 8 s, about every fourth look at 2 s each.
        self->publishOwnerClaim();
        auto refreshing = self->refreshStatuses();
        co_await std::move(refreshing);
    }
}

Async<void> TerminalMirrorController::refreshStatuses() {
    platform::MainQueue::assertCurrent(p_.mainExecutor);
    // The engines are asked in turn and each answer is stored at once. If the codex engine fails,
    // the new Claude status stays and dsh is not asked until the next look.
    try {
        auto claude = p_.claude->status();
        auto claudeStatus = co_await std::move(claude);
        assignStatus(status_, std::move(claudeStatus));
        auto codex = p_.codex->status();
        auto codexStatus = co_await std::move(codex);
        assignStatus(codexStatus_, std::move(codexStatus));
        auto dsh = p_.dsh->status();
        auto dshStatus = co_await std::move(dsh);
        assignStatus(dshStatus_, std::move(dshStatus));
    } catch (...) {
        // The statuses keep their last values; the observer asks again at its next look.
    }
}

// --- derived values ---

std::string TerminalMirrorController::statusText() const {
    if (!enabled_)
        return localized(decided_ ? "已关闭" : "尚未开启");
    // Errors come before the counts, and the first one found is shown: a Claude error hides a
    // codex or dsh error until it clears.
    for (const auto* s : {&status_, &codexStatus_, &dshStatus_})
        if (s->errorMessage)
            return *s->errorMessage;
    // The searching text is shown only until one of the engines has synced; the others need not
    // have finished.
    if (!status_.lastSyncAt && !codexStatus_.lastSyncAt && !dshStatus_.lastSyncAt)
        return localized("正在查找终端会话…");
    const std::int64_t mirrored =
        std::int64_t(status_.mirroredCount) + codexStatus_.mirroredCount + dshStatus_.mirroredCount;
    const std::int64_t running =
        std::int64_t(status_.runningCount) + codexStatus_.runningCount + dshStatus_.runningCount;
    if (mirrored == 0)
        return localized("暂无终端会话");
    std::string line = running < 1 ? formatted("已同步 %lld 个", {mirrored})
                                   : formatted("已同步 %lld 个 · %lld 个运行中", {mirrored, running});
    // These additions break down the total and do not add to it. With 3 Claude, 2 codex and 1 dsh
    // sessions, the line says 6 and then names 2 and 1.
    if (codexStatus_.mirroredCount > 0)
        line += localized("（含 ") + MirrorAgent::codex().displayName + " " +
                std::to_string(codexStatus_.mirroredCount) + localized(" 个）");
    if (dshStatus_.mirroredCount > 0)
        line += formatted("（含 dsh %lld 个）", {std::int64_t(dshStatus_.mirroredCount)});
    return line;
}

bool TerminalMirrorController::statusIsProblem() const {
    // Requiring the switch keeps an old error from being flagged after mirroring is turned off,
    // which matches the order of checks in statusText.
    return enabled_ && (status_.errorMessage || codexStatus_.errorMessage || dshStatus_.errorMessage);
}

std::vector<std::string> TerminalMirrorController::projectChoices() const {
    // Excluded projects are included even if no engine reports them now, so the user can still
    // lift the exclusion. The set sorts the paths and merges those known to several engines.
    std::set<std::string> all(excludedProjects_.begin(), excludedProjects_.end());
    for (const auto* s : {&status_, &codexStatus_, &dshStatus_})
        all.insert(s->knownProjects.begin(), s->knownProjects.end());
    return {all.begin(), all.end()};
}

std::map<std::string, std::string> TerminalMirrorController::knownProjectAgents() const {
    std::map<std::string, std::string> agents;
    // Later loops overwrite earlier ones, so a path known to several engines goes to Claude first,
    // then codex, then dsh. A path known to dsh and codex is shown under codex.
    for (const auto& path : dshStatus_.knownProjects)
        agents[path] = "dsh";
    for (const auto& path : codexStatus_.knownProjects)
        agents[path] = MirrorAgent::codex().displayName;
    for (const auto& path : status_.knownProjects)
        agents[path] = MirrorAgent::claude().displayName;
    return agents;
}

std::string TerminalMirrorController::mirroredAgentNames() {
    return formatted("%@、%@ 和 dsh", {MirrorAgent::claude().displayName, MirrorAgent::codex().displayName});
}

std::string TerminalMirrorController::dshMirrorLabel() {
    return localized("DeepSeek Harness（dsh）");
}

} // namespace zentrova::app
