/*
 * Turns the daemon's state changes and exit records into what the user sees: activity lines, a
 * problem text and a call for attention. Each state is stored first, then ownership, runtime
 * problem and sleep assertion are adjusted to it. The settings file's health is tracked beside it,
 * and a repair stops the daemon, moves the damaged file aside, writes the server and machine id
 * again and restarts. Retrying pending revocations runs separately in the background.
 */
#include "app/Daemon/DaemonExitReason.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Daemon/PendingRevokeStore.hpp"
#include "app/Daemon/SettingsFileInspector.hpp"
#include "app/Daemon/SettingsRepairError.hpp"
#include "app/Daemon/SignOutTeardown.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/ZentrovaModel.hpp"
#include "kit/Auth/AccountAPI.hpp"

#include <fstream>
#include <iterator>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;

namespace {

std::string exitDescription(const DaemonExitRecord& record) {
    return DaemonExitReason::describe(record);
}

} // namespace

void ZentrovaModel::handleDaemonState(const DaemonState& state) {
    // The state is stored before the reactions below, so the attention callback and the sleep
    // assertion work with the new one.
    noteDaemonState(state);
    switch (state.kind) {
    case DaemonState::Kind::running:
        peltoRuntimeProblem_.set(std::nullopt);
        break;
    case DaemonState::Kind::external:
        // An external daemon was not started by this model, so ownership is given up although a
        // daemon is running.
        daemonOwned_.set(false);
        break;
    case DaemonState::Kind::restarting:
        appendActivity(AppResources::tr("后台服务已退出，正在自动重启"));
        break;
    case DaemonState::Kind::failed:
        // The message is blamed on the bundled runtime only while that runtime is the one in use.
        if (hasBundledPelto() && !useOfficialPelto_.peek())
            peltoRuntimeProblem_.set(AppResources::tr("后台服务无法启动：") + state.message);
        daemonOwned_.set(false);
        appendActivity(AppResources::tr("后台服务异常：") + state.message);
        if (const auto& attention = onDaemonNeedsAttention_)
            attention();
        break;
    case DaemonState::Kind::stopped:
        daemonOwned_.set(false);
        break;
    case DaemonState::Kind::starting:
    case DaemonState::Kind::disconnected:
    case DaemonState::Kind::stopping:
        break;
    }
    updateSleepAssertion();
}

void ZentrovaModel::noteDaemonState(const DaemonState& state) {
    daemonState_.set(state);
    if (state.is(DaemonState::Kind::disconnected)) {
        // Only the first of several disconnected states sets the time, so it marks the beginning
        // of the outage. Any other state clears it.
        if (!daemonDownSince_.peek())
            daemonDownSince_.set(clock().now());
    } else {
        daemonDownSince_.set(std::nullopt);
    }
}

void ZentrovaModel::noteDaemonExit(const DaemonExitRecord& record) {
    // A clean exit is recorded too, so daemonProblem does not go on showing the reason of an
    // earlier crash; only the activity line is left out for it.
    daemonLastExit_.set(record);
    if (record.code == 0)
        return;
    // On a full disk the log's last line is an old one, or none: the disk is what the user is told.
    const std::string detail = record.fullDisk   ? DaemonExitReason::fullDiskSentence(*record.fullDisk)
                               : record.lastLine ? *record.lastLine
                                                 : AppResources::tr("无日志");
    appendActivity(AppResources::tr("后台服务退出（exit %@）：%@", {std::to_string(record.code), detail}));
}

// Gives the one reason worth showing, the first match winning: a start block, a failed state, a
// stop by the user, then the last exit. A running or external daemon ends the search before the
// last two, so old causes are not shown for a working daemon.
std::optional<std::string> ZentrovaModel::daemonProblem() const {
    if (const auto& block = daemonStartBlock_.get())
        return block->message();
    const DaemonState& state = daemonState_.get();
    if (state.is(DaemonState::Kind::failed))
        return state.message;
    if (state.is(DaemonState::Kind::running) || state.is(DaemonState::Kind::external))
        return std::nullopt;
    if (daemonUserStopped_.get())
        return AppResources::tr("后台服务已由你停止。点「重启后台服务」可再次启动。");
    const auto& exit = daemonLastExit_.get();
    // A stop with exit code 0 is no problem and falls through to nothing. While restarting, the
    // last exit is shown whatever its code.
    if (state.is(DaemonState::Kind::stopped) && exit && exit->code != 0)
        return exitDescription(*exit);
    if (state.is(DaemonState::Kind::restarting) && exit)
        return AppResources::tr("后台服务正在自动重启。上次原因：") + exitDescription(*exit);
    return std::nullopt;
}

bool ZentrovaModel::daemonNeedsAttention() const {
    // Without credentials no daemon is expected, and after the user's own stop its absence is
    // intended.
    if (!credentialsExist_.get() || daemonUserStopped_.get())
        return false;
    return daemonProblem().has_value() || settingsHealth_.get().kind == SettingsFileHealth::Kind::damaged;
}

void ZentrovaModel::refreshSettingsHealth() {
    const fs::path file = peltoHomeURL_ / "settings.json";
    std::error_code ec;
    SettingsFileHealth next = SettingsFileHealth::ok();
    // A missing file counts as healthy. If the existence check itself fails, the file is still
    // tried, and a failed read then marks it as damaged.
    if (fs::exists(file, ec) || ec) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes;
        bool read = false;
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), {});
            read = !in.bad();
        }
        if (!read || !SettingsFileInspector::isValidObject(bytes))
            next = SettingsFileHealth::damaged({file, SettingsFileInspector::backups(peltoHomeURL_)});
    }
    const SettingsFileHealth previous = settingsHealth_.peek();
    // Only a change goes further, so repeated checks of the same damaged file do not repeat the
    // activity line or the call for attention.
    if (next == previous)
        return;
    settingsHealth_.set(next);
    const bool wasDamaged = previous.kind == SettingsFileHealth::Kind::damaged;
    const bool isDamaged = next.kind == SettingsFileHealth::Kind::damaged;
    if (!wasDamaged && isDamaged) {
        appendActivity(AppResources::tr("设置文件已损坏：后台服务不会写入它，手机可能连不上这台电脑"));
        if (credentialsExist_.peek())
            if (const auto& attention = onDaemonNeedsAttention_)
                attention();
    } else if (wasDamaged && !isDamaged) {
        appendActivity(AppResources::tr("设置文件已恢复正常"));
    }
}

void ZentrovaModel::repairDamagedSettings() {
    spawnOnMain([model = self()] { return model->performSettingsRepair(); });
}

Async<void> ZentrovaModel::performSettingsRepair() {
    // With healthy settings the repair ends before it touches the daemon.
    if (settingsHealth_.peek().kind == SettingsFileHealth::Kind::ok)
        co_return;
    auto keep = self();
    co_await signOutTeardown_->waitUntilSettled(std::chrono::seconds(10));
    // The daemon is stopped before the file is moved, so that it does not write to the settings
    // during the repair.
    co_await daemon_.peek()->stop(true, "settings repair", std::nullopt);
    daemonOwned_.set(false);

    std::optional<fs::path> movedTo;
    bool notDamaged = false;
    std::optional<std::string> failure;
    try {
        movedTo = SettingsFileInspector::moveAside(peltoHomeURL_, clock().now());
    } catch (const SettingsRepairError& error) {
        // The file may have recovered since the last check. That is no failure: it gets its own
        // status text, and the restart below still takes place.
        if (error.code == SettingsRepairError::Code::notDamaged)
            notDamaged = true;
        else
            failure = error.detail;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // A failed move ends the repair here, so neither the settings are rewritten nor the restart
    // below is reached.
    if (failure) {
        const std::string text = AppResources::tr("设置文件没能修复：") + *failure;
        errorMessage_.set(text);
        appendActivity(text);
        refreshSettingsHealth();
        co_return;
    }
    if (movedTo) {
        statusMessage_.set(AppResources::tr("设置文件已修复：损坏的文件已改名保存，后台服务正在重启。"));
        appendActivity(
            AppResources::tr("设置文件已修复：损坏的文件改名为 %@", {movedTo->filename().string()}));
        // The moved file took the daemon's server and machine id with it: the fresh file gets them
        // back before the daemon starts, or it would come up without either.
        if (credentialsExist_.peek()) {
            const std::string& machine = machineID_.peek();
            persistSettings(machine.empty() ? std::nullopt : std::optional<std::string>(machine), serverURL_,
                            false);
        }
    } else if (notDamaged) {
        statusMessage_.set(AppResources::tr("设置文件已经恢复正常，没有做任何改动。"));
    }
    // The health is read again once the fresh file is in place, which lets the recovery be
    // reported before the daemon starts.
    refreshSettingsHealth();
    daemonUserStopped_.set(false);
    co_await startDaemonReportingFailure(true, DaemonStartCause::user);
}

// Starts the retry and returns without waiting for it. Nothing is started when no token is pending
// or no account client is set.
void ZentrovaModel::retryPendingRevoke() {
    PendingRevokeStore store(peltoHomeURL_ / "pending-revoke.json");
    if (store.pendingTokens().empty() || !parts_.accountClient)
        return;
    // The task gets its own shared pointer to the client and its own copy of the store, so it does
    // not depend on the model staying alive.
    std::shared_ptr<kit::AccountAPI> api = parts_.accountClient;
    // Off the main queue; whatever fails stays for the next launch.
    platform::Runtime::spawn(backgroundPool(), [store, api]() -> Async<void> { co_await store.retry(*api); });
}

} // namespace zentrova::app
