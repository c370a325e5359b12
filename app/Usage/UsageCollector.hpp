#pragma once
// Keeps this machine's usage numbers current: a paced loop that refreshes prices, runs the hub, writes
// every snapshot to the local usage store and publishes it sealed to the relay in both formats; quick
// quota-only passes between runs; the daily retention pass; and the withdrawal of the published
// snapshots, read back afterwards and retried until both keys are gone.
//
// Lives on the main queue: every operation runs there, the pipeline, the quota pass and the withdrawal
// run off it on the pool and touch only what they were given. Clock and sleeper are injected, so
// pacing, back-off and the withdrawal's limit run in virtual time in tests. Make it with
// std::make_shared; its tasks hold it weakly.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageHub.hpp"
#include "app/Usage/UsageLoadSample.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageQuotaProbe.hpp"
#include "app/Usage/UsageReportStatus.hpp"
#include "app/Usage/UsageStoreWriter.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Usage/UsageSnapshot.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class CCUsageRunning;
class PeltoSessionHintProviding;
class UsagePendingWithdrawals;
class UsagePriceRefresher;
class UsagePriceStore;

class UsageCollector : public std::enable_shared_from_this<UsageCollector> {
public:
    using Date = std::chrono::system_clock::time_point;
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;
    using TransportFactory =
        std::function<std::shared_ptr<const kit::UsageKeyValueTransport>(const UsageAccountContext&)>;

    struct RunResult {
        std::optional<kit::UsageSnapshot> v1;
        kit::UsageSnapshotV2 v2;
        std::vector<std::string> problems;
    };

    struct Configuration {
        /// The adapters in order; `adapterList` puts the Claude Code adapter first.
        std::vector<std::shared_ptr<const UsageAdapter>> adapters;
        std::vector<std::shared_ptr<const UsageQuotaProbe>> quotaProbes;
        /// Read fresh at every call, from any thread.
        ContextProvider contextProvider;
        /// From any thread.
        TransportFactory transportFactory;
        std::function<bool()> showProjectNames;
        std::function<void(const UsageReportStatus&)> onStatus;
        std::function<void(const std::string&)> onProblem;
        std::shared_ptr<const UsageFileSystem> fileSystem;
        std::string home;
        std::map<std::string, std::string> processEnvironment;
        /// The calendar of the moment; the system's when empty.
        std::function<domain::AppCalendar()> calendarProvider;
        UsageHub::IsEnabled isAgentEnabled;
        std::optional<UsagePriceTable> prices;
        std::shared_ptr<const UsagePriceRefresher> priceRefresher;
        std::optional<UsageStoreWriter> storeWriter;
        std::function<std::map<std::string, std::string>()> sourceLogRoots;
        std::function<UsageLoadSample()> loadProvider;
        /// The base interval between runs.
        std::chrono::seconds interval{300};
        /// The longest a withdrawal waits for the relay.
        std::chrono::seconds withdrawalLimit{5};
        /// Unconfirmed withdrawals; none kept without it.
        std::shared_ptr<UsagePendingWithdrawals> pendingWithdrawals;
        /// The main queue's executor: every operation and callback runs there.
        platform::Executor executor;
        /// Wall time (collectedAt, days) and monotonic time (run durations). Required.
        const platform::Clock* clock = nullptr;
        /// The loop's and the withdrawal's waits. Required.
        platform::Sleeper* sleeper = nullptr;
        /// Where the hub runs; a pool strand when empty.
        std::optional<platform::Executor> hubExecutor;
    };

    static constexpr const char* collectorApp = "ZentrovaMac";

    /// Throws `std::invalid_argument` without the configuration's clock or sleeper.
    explicit UsageCollector(Configuration configuration);
    ~UsageCollector();
    UsageCollector(const UsageCollector&) = delete;
    UsageCollector& operator=(const UsageCollector&) = delete;

    /// The Claude Code adapter ("claude") over the runner and hints, then `extra` in order.
    static std::vector<std::shared_ptr<const UsageAdapter>>
    adapterList(std::shared_ptr<const CCUsageRunning> runner,
                std::shared_ptr<const PeltoSessionHintProviding> hints,
                std::vector<std::shared_ptr<const UsageAdapter>> extra);

    /// (Re)starts the loop after `initialDelay`; a run in flight under the same settings is kept.
    void start(std::chrono::nanoseconds initialDelay);
    /// Cancels everything; the status reads neither enabled nor running.
    void stop();
    /// As `stop`, and returns once the work it cancelled has ended (a usage tool it ran stopped and
    /// its private folder removed), or after `limit`: at quit, so that nothing the collector started
    /// outlives the application.
    platform::Async<void> stopAndSettle(std::chrono::milliseconds limit);
    /// One full run now, or the one under way; the delay until the next.
    platform::Async<std::chrono::nanoseconds> runOnce();
    /// One quota-only pass now, or the one under way.
    platform::Async<void> probeQuotas();
    /// Withdraws the machine's published usage (at most `withdrawalLimit`), confirms it by reading both
    /// keys back (an unconfirmed one is kept pending and retried), resets the hub and forgets what was
    /// collected.
    platform::Async<void> retract(std::optional<UsageAccountContext> context = std::nullopt);

    const UsageReportStatus& status() const { return status_; }
    const std::optional<kit::UsageSnapshot>& lastSnapshot() const { return lastSnapshot_; }
    const std::optional<kit::UsageSnapshotV2>& lastSnapshotV2() const { return lastSnapshotV2_; }
    const std::vector<std::string>& agentIDs() const { return agentIDs_; }
    /// Whether the loop is running.
    bool isLoopRunning() const;
    /// Whether a withdrawal is still waiting to be confirmed.
    bool hasPendingWithdrawal() const;
    const std::optional<UsageStoreWriter>& storeWriter() const { return config_.storeWriter; }

    /// The user text of any error.
    static std::string userMessage(const std::exception_ptr& error);
    /// The variables adapters may see.
    static std::map<std::string, std::string>
    relevantEnvironment(const std::map<std::string, std::string>& all);
    static std::string displayName(const std::string& agentID);

    /// What the collector's off-queue tasks share with it (they never hold the collector itself).
    struct Shared;

private:
    std::string runArguments() const;
    void cancelCurrentWork();
    platform::Async<std::chrono::nanoseconds> performRun();
    platform::Async<bool> runProbe(std::uint64_t generation);
    platform::Async<void> refreshPricesIfNeeded();
    void runRetentionIfDue();
    Date now() const;
    domain::AppCalendar calendar() const;
    void report();
    static platform::Async<void> loop(std::weak_ptr<UsageCollector> weak,
                                      std::chrono::nanoseconds initialDelay);

    Configuration config_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::string> agentIDs_;
    UsageReportStatus status_;
    std::optional<kit::UsageSnapshot> lastSnapshot_;
    std::optional<kit::UsageSnapshotV2> lastSnapshotV2_;
    platform::TaskHandle loop_;
    std::optional<platform::SharedTask<RunResult>> runTask_;
    std::optional<platform::SharedTask<std::chrono::nanoseconds>> inFlight_;
    std::optional<std::string> inFlightArguments_;
    std::uint64_t flightToken_ = 0;
    std::optional<platform::SharedTask<bool>> probeTask_;
    std::uint64_t probeGeneration_ = 0;
    std::set<std::string> reportedAdapterProblems_;
    std::uint64_t generation_ = 0;
    int consecutiveFailures_ = 0;
    std::optional<std::string> lastReportedProblem_;
    std::optional<std::string> retentionDay_;
};

} // namespace zentrova::app
