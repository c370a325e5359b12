/*
 * Each refresh gathers project roots on the main queue, hands copies of them to a blocking scan
 * and applies the result back on the main queue. Applying updates the published lists, feeds the
 * change tracker and may spawn a notification. Projects found to have an inbox are written to the
 * defaults and read back as extra roots by the next refresh. The poll loop and the rescans after a
 * vanished file both go through refresh, whose isScanning_ flag keeps two scans from overlapping.
 */
#include "app/Transfers/PhoneInboxController.hpp"

#include "app/Push/MirrorAgent.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

std::shared_ptr<PhoneInboxController> PhoneInboxController::make(platform::Executor main,
                                                                 Configuration configuration) {
    // The poll loop later dereferences this raw pointer without a check, so a null one is rejected
    // here. The sleeper must also outlive the poll task.
    if (configuration.sleeper == nullptr)
        throw std::invalid_argument("PhoneInboxController: no sleeper");
    // The constructor is private, so std::make_shared could not call it. Shared ownership is
    // required because start and rescanSoon rely on weak_from_this.
    return std::shared_ptr<PhoneInboxController>(
        new PhoneInboxController(std::move(main), std::move(configuration)));
}

PhoneInboxController::PhoneInboxController(platform::Executor main, Configuration configuration)
    : main_(std::move(main))
    , config_(std::move(configuration)) {
    if (!config_.now)
        config_.now = [] { return std::chrono::system_clock::now(); };
    // A missing value, or one that is not a boolean, leaves notifications at their default of on.
    if (config_.defaults) {
        if (auto stored = config_.defaults->value(notificationsKey); stored && stored->asBool())
            notificationsEnabled_ = *stored->asBool();
    }
}

void PhoneInboxController::changed() {
    platform::MainQueue::assertCurrent(main_);
    if (onChange)
        onChange();
}

void PhoneInboxController::setNotificationsEnabled(bool enabled) {
    platform::MainQueue::assertCurrent(main_);
    // Setting the current value again fires no callback, so a listener may write the value back
    // without causing a loop.
    if (enabled == notificationsEnabled_)
        return;
    notificationsEnabled_ = enabled;
    changed();
}

// Yields an empty list when there is no store, no value or a value that is not an array; items
// that are not strings are skipped.
std::vector<std::string> PhoneInboxController::remembered() const {
    std::vector<std::string> out;
    if (!config_.defaults)
        return out;
    auto stored = config_.defaults->value(rememberedKey);
    if (!stored || !stored->asArray())
        return out;
    for (const auto& item : *stored->asArray())
        if (const auto* text = item.asString())
            out.push_back(*text);
    return out;
}

void PhoneInboxController::start() {
    platform::MainQueue::assertCurrent(main_);
    if (pollTask.isValid())
        return;
    // The task holds only a weak pointer; a strong one would keep the controller alive for as long
    // as it polls.
    std::weak_ptr<PhoneInboxController> weak = weak_from_this();
    platform::Sleeper* sleeper = config_.sleeper;
    const auto interval = config_.pollInterval;
    pollTask = platform::Runtime::spawn(main_, [weak, sleeper, interval]() -> Async<void> {
        while (true) {
            {
                // The strong reference lasts for this block only. It protects the object during
                // the refresh and is gone before the sleep, so the controller can be destroyed
                // between two scans and the next round then ends the loop.
                auto self = weak.lock();
                if (!self)
                    co_return;
                auto refreshing = self->refresh(false);
                co_await std::move(refreshing);
            }
            auto sleeping = sleeper->sleepUnlessCancelled(interval);
            if (!co_await std::move(sleeping))
                co_return;
        }
    });
}

// The coroutine does not keep its own object alive, so the caller must hold a shared pointer until
// it finishes, as the poll loop and rescanSoon do.
Async<void> PhoneInboxController::refresh(bool includeProtected) {
    platform::MainQueue::assertCurrent(main_);
    // There is no suspension between this test and setting the flag, so on the main queue two
    // refreshes cannot both pass it.
    if (isScanning_)
        co_return;
    isScanning_ = true;
    changed();
    const auto roots = config_.mainRoots ? config_.mainRoots() : PhoneInboxRoots{};
    const bool flag = includeProtected || (config_.fullDiskGranted && config_.fullDiskGranted());
    const auto stored = remembered();

    // The blocking closure shares ownership of the result, so its write has a valid target even if
    // this coroutine stops waiting first.
    auto result = std::make_shared<PhoneInboxScanResult>();
    bool finished = false;
    try {
        const auto scanner = config_.scanner;
        const auto background = config_.backgroundProjects;
        auto scanning = platform::Runtime::runBlocking([scanner, background, roots, stored, flag, result] {
            auto projects = roots.projects;
            if (background) {
                auto more = background();
                projects.insert(projects.end(), more.begin(), more.end());
            }
            // Remembered projects go last. The scanner keeps the first of several equal roots and
            // reports inboxes in scan order, so current projects end up ahead of remembered ones
            // when the list is stored again.
            projects.insert(projects.end(), stored.begin(), stored.end());
            *result = scanner.scan(projects, roots.fallbacks, flag);
        });
        co_await std::move(scanning);
        finished = true;
    } catch (...) {
        // Cancelled while waiting for the scan: nothing is applied.
    }
    // When the scan failed or was cancelled, the earlier files, problems and scan time stay as
    // they were.
    if (finished) {
        auto agents = roots.agents;
        // try_emplace leaves an agent name from the main roots in place and adds the default name
        // just for paths that have none.
        if (config_.backgroundProjects)
            for (const auto& path : config_.backgroundProjects())
                agents.try_emplace(path, MirrorAgent::claude().displayName);
        apply(std::move(*result), agents);
    }
    // The flag is cleared before the callback, so a listener sees the finished state together with
    // the new files and could start another refresh.
    isScanning_ = false;
    changed();
}

void PhoneInboxController::apply(PhoneInboxScanResult result,
                                 const std::map<std::string, std::string>& agents) {
    platform::MainQueue::assertCurrent(main_);
    const auto t = config_.now();
    auto files = std::move(result.files);
    for (auto& file : files) {
        if (!file.projectPath)
            continue;
        // The lookup compares exact strings, so a key matches only in the scanner's normalised
        // form: "/a/b" is found, "/a/b/" is not.
        if (auto it = agents.find(*file.projectPath); it != agents.end())
            file.agentName = it->second;
    }
    // Agent names take part in equality, so they are filled in before this comparison.
    if (files != files_)
        files_ = files;
    if (result.problems != problems_)
        problems_ = std::move(result.problems);
    lastScanAt_ = t;
    remember(result.projectsWithInbox);
    // The tracker is fed even while notifications are off; otherwise switching them on could
    // announce files that had arrived earlier.
    auto fresh = tracker_.newFiles(files_, t);
    if (notificationsEnabled_ && !fresh.empty() && config_.notifier) {
        auto notifier = config_.notifier;
        // Notifying runs as its own task, so a slow notifier does not hold up the refresh.
        platform::Runtime::spawn(main_, [notifier, fresh = std::move(fresh)]() -> Async<void> {
            auto notifying = notifier->notify(fresh);
            co_await std::move(notifying);
        });
    }
}

void PhoneInboxController::remember(const std::vector<std::string>& projects) {
    platform::MainQueue::assertCurrent(main_);
    // A scan that found no inbox leaves the stored list untouched.
    if (projects.empty() || !config_.defaults)
        return;
    const auto temporary = PhoneInboxScanner::temporaryRoots();
    std::vector<std::string> merged;
    auto add = [&](const std::string& root) {
        if (PhoneInboxScanner::isTemporary(root, temporary))
            return;
        if (std::find(merged.begin(), merged.end(), root) == merged.end())
            merged.push_back(root);
    };
    for (const auto& root : projects)
        add(root);
    const auto stored = remembered();
    for (const auto& root : stored)
        add(root);
    // Projects of this scan come first, so the cut drops stored ones from the end: 3 new and 40
    // other stored projects make 43, and the last 3 go.
    if (merged.size() > maxRemembered)
        merged.resize(maxRemembered);
    // A stored value that is no string list counts as a different one and is replaced.
    const auto raw = config_.defaults->value(rememberedKey);
    platform::DefaultsValue::Array array;
    for (const auto& root : merged)
        array.emplace_back(root);
    // This runs after each applied scan, so an unchanged list is not written again.
    if (raw && *raw == platform::DefaultsValue(array))
        return;
    config_.defaults->set(rememberedKey, platform::DefaultsValue(std::move(array)));
}

void PhoneInboxController::rescanSoon() {
    platform::MainQueue::assertCurrent(main_);
    std::weak_ptr<PhoneInboxController> weak = weak_from_this();
    platform::Runtime::spawn(main_, [weak]() -> Async<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        auto refreshing = self->refresh(false);
        co_await std::move(refreshing);
    });
}

void PhoneInboxController::open(const PhoneInboxFile& file) {
    platform::MainQueue::assertCurrent(main_);
    std::error_code error;
    // With the error code, exists returns false instead of throwing, so a path that cannot be
    // checked also leads to a rescan.
    if (!std::filesystem::exists(file.path, error))
        return rescanSoon();
    if (config_.opener)
        config_.opener->open(file.path);
}

void PhoneInboxController::reveal(const PhoneInboxFile& file) {
    platform::MainQueue::assertCurrent(main_);
    std::error_code error;
    if (!std::filesystem::exists(file.path, error))
        return rescanSoon();
    if (config_.opener)
        config_.opener->reveal(file.path);
}

} // namespace zentrova::app
