// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsageCollector.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/SQLiteReadError.hpp"
#include "app/Usage/UsageAggregation.hpp"
#include "app/Usage/UsageCollectorError.hpp"
#include "app/Usage/UsagePacing.hpp"
#include "app/Usage/UsagePendingWithdrawals.hpp"
#include "app/Usage/UsagePriceRefresher.hpp"
#include "app/Usage/UsagePriceStore.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportError.hpp"
#include "db/KXDB.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotPublisher.hpp"
#include "kit/Usage/UsageSnapshotV2Publisher.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"
#include "store/Usage/UsageRetention.hpp"
#include "store/Usage/UsageStoreCore.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zentrova::app {

using namespace std::chrono;
using platform::Async;

/// What the off-queue tasks share with the collector; they hold it, never the collector.
struct UsageCollector::Shared {
    // The constructor fills these fields once, after the configuration's defaults are in place;
    // the tasks then read them through a shared pointer that keeps them alive after the collector
    // is gone.
    std::shared_ptr<UsageHub> hub;
    std::shared_ptr<UsagePriceStore> priceStore;
    std::shared_ptr<const UsagePriceRefresher> priceRefresher;
    ContextProvider contextProvider;
    TransportFactory transportFactory;
    std::optional<UsageStoreWriter> storeWriter;
    // May be null; withdrawals are then still tried, but their outcome is not remembered.
    std::shared_ptr<UsagePendingWithdrawals> pending;
    std::function<domain::AppCalendar()> calendarProvider;
    std::shared_ptr<const UsageFileSystem> fileSystem;
    std::string home;
    std::map<std::string, std::string> environment;
    std::function<std::map<std::string, std::string>()> sourceLogRoots;
    // Not owned: it has to outlive every task that holds this struct.
    platform::Sleeper* sleeper = nullptr;
    nanoseconds withdrawalLimit{};
    // The pipeline, probe, withdrawal and start-up retry start here, while the collector's own
    // members are handled on config_.executor.
    platform::Executor pool;

    // Collects the inputs of one hub run. Calendar, price table and log roots are asked for at
    // this moment, so a change made later takes effect with the next environment.
    AdapterEnvironment makeEnvironment(const UsageAccountContext& context, bool names, Date at) const {
        AdapterEnvironment env;
        env.home = home;
        env.environment = environment;
        env.fileSystem = fileSystem;
        env.now = at;
        env.calendar = calendarProvider();
        env.showProjectNames = names;
        env.context = context;
        env.prices = priceStore->table();
        if (sourceLogRoots)
            env.sourceLogRoots = sourceLogRoots();
        return env;
    }

    void store(const kit::UsageSnapshotV2& snapshot, bool names) const {
        // Storing is optional: the writer, its database function and the database it returns may
        // each be missing, and the snapshot is then not stored.
        if (!storeWriter || !storeWriter->database)
            return;
        const auto database = storeWriter->database();
        if (!database)
            return;
        auto clock = storeWriter->now;
        store::UsageStoreCore(*database, calendarProvider(), [clock] {
            return clock();
        }).write(snapshot, names);
    }

    /// Deletes both keys, then reads them back: true only when both are gone.
    static Async<bool> withdraw(UsageAccountContext context,
                                std::shared_ptr<const kit::UsageKeyValueTransport> transport) {
        const kit::UsageSnapshotPublisher v1(transport, context.contentPublicKey, 3);
        co_await v1.retract(context.machineId);
        const kit::UsageSnapshotV2Publisher v2(transport, context.contentPublicKey, 3);
        co_await v2.retract(context.machineId);
        // A failed read-back proves nothing about the keys, so it counts as not gone. Errors of
        // other types, and those thrown by the two retractions, go on to withdrawWithinLimit.
        try {
            const auto first = co_await transport->get(kit::UsageSnapshot::key(context.machineId));
            const auto second = co_await transport->get(kit::UsageSnapshotV2::key(context.machineId));
            co_return !first && !second;
        } catch (const kit::PeltoAPIError&) {
            co_return false;
        }
    }

    /// The withdrawal within the limit, its outcome kept in the pending list.
    Async<void> withdrawWithinLimit(UsageAccountContext context) const {
        // Pending withdrawals are told apart by server and machine, so one left on an old server
        // stays listed after the machine is paired with another.
        const UsagePendingWithdrawals::Entry entry{context.serverURL.string(), context.machineId};
        const auto transport = transportFactory(context);
        std::optional<bool> gone;
        try {
            gone = co_await platform::withDeadline(*sleeper, withdrawalLimit, withdraw(context, transport));
        } catch (const std::exception&) {
            // A cancelled attempt leaves before the pending list is touched, so an entry already
            // there stays.
            if (platform::isCancellation(std::current_exception()))
                throw;
            gone.reset();
        }
        if (!pending)
            co_return;
        // Only a confirmed deletion clears the entry. No result, false and an error all mean the
        // keys may still exist, so the entry is added for a later try.
        if (gone.value_or(false))
            pending->remove(entry);
        else
            pending->add(entry);
    }

    /// A withdrawal of this context's server and machine that is still pending is tried again.
    Async<void> retryPending(const UsageAccountContext& context) const {
        // The context is taken by reference across a suspension, so the caller has to keep it
        // alive; pipeline and retryAtStart both hold it in their own coroutine frame.
        if (!pending || context.machineId.empty())
            co_return;
        if (!pending->contains({context.serverURL.string(), context.machineId}))
            co_return;
        co_await withdrawWithinLimit(context);
    }
};

namespace {

// The variables relevantEnvironment lets through; a new one read by an adapter has to be added
// here, or that filter drops it. ZENTROVA_QUOTA_DIR is the one
// UsageAccountIdentity::quotaDirectory looks up.
const char* const adapterVariables[] = {"CODEX_HOME",     "CLAUDE_CONFIG_DIR", "TZ",
                                        "OPENCLAW_DIR",   "ZENTROVA_HOME_DIR", "DSH_HOME",
                                        "HERMES_HOME",    "OPENCODE_DATA_DIR", "XDG_DATA_HOME",
                                        "KIMI_CODE_HOME", "ZENTROVA_QUOTA_DIR"};

bool isPublished(const kit::UsageAgentSection& section) {
    // An agent without a local source is still worth publishing when it has quota windows, credits
    // or extra usage.
    return section.status != kit::UsageAgentStatus::noSource || !section.windows.empty() || section.credits ||
           section.extraUsage;
}

// One whole run away from the collector: check the pairing, settle an old withdrawal, read the
// agents, store, publish, and hand back what performRun shows. It touches no collector member;
// everything comes in through `shared` and the arguments, and everything leaves in the result or
// as an exception.
Async<UsageCollector::RunResult> pipeline(std::shared_ptr<UsageCollector::Shared> shared, bool names,
                                          UsageCollector::Date collectedAt) {
    // Asked once, so reading and publishing use the same account even if the pairing changes
    // during the run.
    auto context = shared->contextProvider();
    if (!context)
        throw UsageCollectorError(UsageCollectorError::Code::notPaired);
    if (context->machineId.empty())
        throw UsageCollectorError(UsageCollectorError::Code::machineNotRegistered);
    // Has to come before publishing: a withdrawal retried afterwards would delete the report just
    // sent.
    co_await shared->retryPending(*context);
    const auto env = shared->makeEnvironment(*context, names, collectedAt);
    auto output = co_await shared->hub->run(env);
    // A run cancelled during the read ends here, before it stores or publishes anything.
    co_await platform::throwIfCancelled();
    // The run fails as a whole only when no agent succeeded and at least one failed; the first
    // failure then speaks for it. With some successes, the failures become problem lines in the
    // result. With neither, the run goes on and publishes what the hub gave.
    if (output.succeededAgents.empty() && !output.failures.empty())
        std::rethrow_exception(output.failures.front().error);
    // Stored before any upload, so a network failure does not lose the local record. The store
    // gets the unfiltered snapshot; sections not worth publishing are removed from a copy further
    // down.
    shared->store(output.snapshot, names);
    const auto transport = shared->transportFactory(*context);
    if (output.legacyV1) {
        const kit::UsageSnapshotPublisher publisher(transport, context->contentPublicKey, 3);
        co_await publisher.publish(*output.legacyV1);
    }
    co_await platform::throwIfCancelled();
    auto published = output.snapshot;
    std::erase_if(published.agents, [](const auto& section) { return !isPublished(section); });
    const kit::UsageSnapshotV2Publisher publisherV2(transport, context->contentPublicKey, 3);
    co_await publisherV2.publish(published);
    UsageCollector::RunResult result;
    for (const auto& failure : output.failures)
        result.problems.push_back(UsageCollector::displayName(failure.agent) + "：" +
                                  UsageCollector::userMessage(failure.error));
    result.v1 = std::move(output.legacyV1);
    result.v2 = std::move(published);
    co_return result;
}

// Fills `out` and returns true when there is an account, else returns false and leaves `out`
// alone. The caller keeps the target alive until the task has ended.
Async<bool> probePass(std::shared_ptr<UsageCollector::Shared> shared, UsageCollector::Date at,
                      std::optional<std::vector<kit::UsageAgentSection>>* out) {
    const auto context = shared->contextProvider();
    if (!context)
        co_return false;
    const auto env = shared->makeEnvironment(*context, true, at);
    *out = co_await shared->hub->probeOnly(env);
    co_return true;
}

// Withdraws for the given context, or for the current one when none is given. True says only that
// the attempt is over, also when there was no registered machine to withdraw; whether the keys are
// gone shows in the pending list.
Async<bool> withdrawal(std::shared_ptr<UsageCollector::Shared> shared,
                       std::optional<UsageAccountContext> given) {
    const auto context = given ? given : shared->contextProvider();
    if (context && !context->machineId.empty())
        co_await shared->withdrawWithinLimit(*context);
    co_return true;
}

Async<bool> retryAtStart(std::shared_ptr<UsageCollector::Shared> shared) {
    if (const auto context = shared->contextProvider())
        co_await shared->retryPending(*context);
    co_return true;
}

} // namespace

UsageCollector::UsageCollector(Configuration configuration)
    : config_(std::move(configuration))
    , shared_(std::make_shared<Shared>()) {
    // Checked up front because later code uses both pointers without testing them.
    if (config_.clock == nullptr || config_.sleeper == nullptr)
        throw std::invalid_argument("UsageCollector: no clock or sleeper");
    // The defaults go in before anything is copied into `shared_` or the hub, so those copies
    // never hold an empty calendar provider or agent switch.
    if (!config_.calendarProvider)
        config_.calendarProvider = [] { return domain::AppCalendar::current(); };
    if (!config_.isAgentEnabled)
        config_.isAgentEnabled = [](const std::string&) { return true; };
    if (!config_.showProjectNames)
        config_.showProjectNames = [] { return false; };
    if (!config_.loadProvider)
        config_.loadProvider = [] { return UsageLoadSample::current(); };
    for (const auto& adapter : config_.adapters)
        agentIDs_.push_back(adapter->agentID());

    UsageHub::ColdStart warmUp;
    if (config_.storeWriter) {
        auto writer = *config_.storeWriter;
        auto calendars = config_.calendarProvider;
        // Hands the hub the machine's last stored snapshot. It captures copies rather than `this`,
        // since the hub can outlive the collector through Shared. No database or a failed read
        // means starting without one.
        warmUp = [writer, calendars](const std::string& machineId) -> std::optional<kit::UsageSnapshotV2> {
            const auto database = writer.database ? writer.database() : nullptr;
            if (!database)
                return std::nullopt;
            try {
                auto clock = writer.now;
                return store::UsageStoreCore(*database, calendars(), [clock] { return clock(); })
                    .readSnapshot(machineId);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
    }
    const kit::UsageSnapshotV2::Collector identity{collectorApp, std::nullopt};
    shared_->hub = config_.hubExecutor ? std::make_shared<UsageHub>(*config_.hubExecutor, config_.adapters,
                                                                    config_.quotaProbes,
                                                                    config_.isAgentEnabled, warmUp, identity)
                                       : std::make_shared<UsageHub>(config_.adapters, config_.quotaProbes,
                                                                    config_.isAgentEnabled, warmUp, identity);
    // A table the refresher already has wins over the configured prices, which remain the
    // fallback.
    std::optional<UsagePriceTable> initial = config_.prices;
    if (config_.priceRefresher)
        if (auto cached = config_.priceRefresher->cachedOrBundled())
            initial = std::move(cached);
    shared_->priceStore = std::make_shared<UsagePriceStore>(std::move(initial));
    shared_->priceRefresher = config_.priceRefresher;
    shared_->contextProvider = config_.contextProvider;
    shared_->transportFactory = config_.transportFactory;
    shared_->storeWriter = config_.storeWriter;
    shared_->pending = config_.pendingWithdrawals;
    shared_->calendarProvider = config_.calendarProvider;
    shared_->fileSystem = config_.fileSystem;
    shared_->home = config_.home;
    shared_->environment = config_.processEnvironment;
    shared_->sourceLogRoots = config_.sourceLogRoots;
    shared_->sleeper = config_.sleeper;
    shared_->withdrawalLimit = config_.withdrawalLimit;
    shared_->pool = platform::Runtime::makeStrand();
}

// Cancels without waiting. Tasks on the pool hold Shared and not the collector, so they can still
// unwind after this.
UsageCollector::~UsageCollector() {
    loop_.cancel();
    if (inFlight_)
        inFlight_->cancel();
    if (runTask_)
        runTask_->cancel();
    if (probeTask_)
        probeTask_->cancel();
}

std::vector<std::shared_ptr<const UsageAdapter>>
UsageCollector::adapterList(std::shared_ptr<const CCUsageRunning> runner,
                            std::shared_ptr<const PeltoSessionHintProviding> hints,
                            std::vector<std::shared_ptr<const UsageAdapter>> extra) {
    std::vector<std::shared_ptr<const UsageAdapter>> adapters;
    // Claude comes first and the extras keep their given order; agentIDs_ and the text built by
    // runArguments follow the order of the configured adapters.
    adapters.push_back(std::make_shared<ClaudeUsageAdapter>(std::move(runner), std::move(hints), "claude"));
    for (auto& adapter : extra)
        adapters.push_back(std::move(adapter));
    return adapters;
}

UsageCollector::Date UsageCollector::now() const {
    return config_.clock->now();
}

domain::AppCalendar UsageCollector::calendar() const {
    return config_.calendarProvider();
}

void UsageCollector::report() {
    if (config_.onStatus)
        config_.onStatus(status_);
}

bool UsageCollector::isLoopRunning() const {
    // A loop that was cancelled but has not unwound yet already counts as stopped.
    return loop_.isValid() && !loop_.isFinished() && !loop_.isCancelled();
}

bool UsageCollector::hasPendingWithdrawal() const {
    return config_.pendingWithdrawals && !config_.pendingWithdrawals->entries().empty();
}

// Writes the switches that shape a run as one text, for example "names,claude=true,codex=false".
// `start` compares it with the text saved when the current run began, to see whether that run
// still fits the settings.
std::string UsageCollector::runArguments() const {
    std::string out = config_.showProjectNames() ? "names" : "nonames";
    for (const auto& id : agentIDs_)
        out += "," + id + "=" + (config_.isAgentEnabled(id) ? "true" : "false");
    return out;
}

void UsageCollector::cancelCurrentWork() {
    // Tells a performRun still waiting that its outcome is out of date, so it returns without
    // touching the status. Cancelling alone would not do, because the pipeline may finish before
    // it notices.
    ++generation_;
    if (inFlight_)
        inFlight_->cancel();
    // With the handles dropped, the next runOnce or probeQuotas starts fresh work instead of
    // joining a cancelled task.
    inFlight_.reset();
    inFlightArguments_.reset();
    loop_.cancel();
    loop_ = {};
    if (runTask_)
        runTask_->cancel();
    runTask_.reset();
    if (probeTask_)
        probeTask_->cancel();
    probeTask_.reset();
}

void UsageCollector::start(nanoseconds initialDelay) {
    // A run under way with unchanged switches is not cancelled; just the loop and a probe are.
    // With any switch changed the run would report the wrong agents or names, so everything is
    // cancelled.
    if (inFlight_ && inFlightArguments_ == runArguments()) {
        loop_.cancel();
        loop_ = {};
        if (probeTask_)
            probeTask_->cancel();
        probeTask_.reset();
    } else {
        cancelCurrentWork();
    }
    status_.enabled = true;
    status_.isRunning = false;
    report();
    runRetentionIfDue();
    if (config_.pendingWithdrawals) {
        auto shared = shared_;
        // Runs beside the loop, so a slow server does not hold up the first report. The handle is
        // not kept, so `stop` does not cancel this task.
        platform::SharedTask<bool>::start(shared_->pool, [shared] { return retryAtStart(shared); });
    }
    // The loop gets a weak pointer, so it does not keep the collector alive. The collector must be
    // owned by a shared_ptr when `start` is called, or the loop finds nothing to lock and ends at
    // once.
    std::weak_ptr<UsageCollector> weak = weak_from_this();
    loop_ =
        platform::Runtime::spawn(config_.executor, [weak, initialDelay] { return loop(weak, initialDelay); });
}

Async<void> UsageCollector::loop(std::weak_ptr<UsageCollector> weak, nanoseconds initialDelay) {
    platform::Sleeper* sleeper = nullptr;
    {
        // Takes the sleeper out and lets go of the collector, so the first delay does not keep it
        // alive either.
        const auto self = weak.lock();
        if (!self)
            co_return;
        sleeper = self->config_.sleeper;
    }
    if (initialDelay > nanoseconds::zero())
        co_await sleeper->sleepUnlessCancelled(initialDelay);
    for (;;) {
        co_await platform::throwIfCancelled();
        nanoseconds delay{};
        {
            // Held only while it is used, never across the sleep.
            auto self = weak.lock();
            if (!self)
                co_return;
            // Before the run, so that the environment it builds already carries the new prices.
            co_await self->refreshPricesIfNeeded();
            // A failed pipeline comes back as a back-off delay and not as an exception, so the
            // loop goes on to its next round.
            delay = co_await self->runOnce();
        }
        co_await sleeper->sleep(delay);
    }
}

void UsageCollector::stop() {
    cancelCurrentWork();
    status_.enabled = false;
    // The cancelled run no longer updates the status, because its generation is out of date, so it
    // is settled and reported here.
    status_.isRunning = false;
    report();
}

Async<void> UsageCollector::stopAndSettle(std::chrono::milliseconds limit) {
    // The handles are copied first because `stop` clears the members; without the copies there
    // would be nothing left to wait for.
    const auto run = runTask_;
    const auto flight = inFlight_;
    const auto probe = probeTask_;
    stop();
    auto settle = [](auto task) -> Async<void> {
        if (!task)
            co_return;
        try {
            co_await task->result();
        } catch (...) {
            // A cancelled run ends with its cancellation or its own error: either way it has ended.
        }
    };
    // One limit covers all three waits together. The coroutine reads its captures from the lambda
    // object, so `all` has to be a named local that lives through the await.
    auto all = [settle, run, flight, probe]() -> Async<void> {
        co_await settle(run);
        co_await settle(flight);
        co_await settle(probe);
    };
    co_await platform::withDeadline(*config_.sleeper, limit, all());
}

Async<nanoseconds> UsageCollector::runOnce() {
    // Callers that arrive during a run share it and get the same delay or the same error. The
    // local copy keeps the task alive if the member is cleared meanwhile.
    if (inFlight_) {
        auto joined = inFlight_;
        co_return co_await joined->result();
    }
    inFlightArguments_ = runArguments();
    // Marks this flight, so that after the await it clears the members only if no newer flight has
    // taken them over.
    const auto token = ++flightToken_;
    std::weak_ptr<UsageCollector> weak = weak_from_this();
    auto task = platform::SharedTask<nanoseconds>::start(config_.executor, [weak]() -> Async<nanoseconds> {
        auto self = weak.lock();
        // The collector went away before the task began; the delay is a mere placeholder.
        if (!self)
            co_return seconds(300);
        co_return co_await self->performRun();
    });
    inFlight_ = task;
    std::exception_ptr failure;
    nanoseconds delay{};
    try {
        delay = co_await task.result();
    } catch (...) {
        // Kept until the members are cleared; rethrown at once, it would leave a finished task in
        // inFlight_ for later callers to join.
        failure = std::current_exception();
    }
    if (flightToken_ == token) {
        inFlight_.reset();
        inFlightArguments_.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return delay;
}

Async<nanoseconds> UsageCollector::performRun() {
    // Compared again after the await, to notice a `start` or `stop` that made this run obsolete.
    const auto g = generation_;
    if (runTask_)
        runTask_->cancel();
    status_.isRunning = true;
    report();
    const bool names = config_.showProjectNames();
    const auto collectedAt = now();
    // The monotonic clock measures the length of the run, so a change of the system time does not
    // distort the pacing.
    const auto started = config_.clock->monotonicNow();
    auto shared = shared_;
    auto task = platform::SharedTask<RunResult>::start(
        shared_->pool, [shared, names, collectedAt] { return pipeline(shared, names, collectedAt); });
    runTask_ = task;
    std::optional<RunResult> result;
    std::exception_ptr failure;
    bool callerCancelled = false;
    try {
        result = co_await task.result();
    } catch (...) {
        failure = std::current_exception();
        // The caller was cancelled while the pipeline still ran: it goes too.
        if (!task.isFinished()) {
            callerCancelled = true;
            task.cancel();
        }
    }
    // Comes before any change to the members: after a `start` or `stop` they belong to the newer
    // state, and this result is dropped whether it succeeded or failed.
    if (generation_ != g)
        co_return seconds(300);
    runTask_.reset();
    status_.isRunning = false;
    if (failure) {
        // Being cancelled is no failure: it neither counts towards the back-off nor leaves an
        // error message.
        if (callerCancelled || platform::isCancellation(failure)) {
            report();
            co_return seconds(300);
        }
        ++consecutiveFailures_;
        const auto message = userMessage(failure);
        status_.errorMessage = message;
        // The same message in a row is passed on once. A different message, or the same one after
        // a successful run, is passed on again.
        if (message != lastReportedProblem_) {
            lastReportedProblem_ = message;
            if (config_.onProblem)
                config_.onProblem(message);
        }
        report();
        // Doubles from one minute and stops at half an hour: failures 1 to 5 give 60, 120, 240,
        // 480 and 960 seconds, and the sixth would give 1920 and is held at 1800. The limit on the
        // exponent keeps the power small however long the failures last.
        const double backOff = std::min(60.0 * std::pow(2.0, std::min(consecutiveFailures_ - 1, 16)), 1800.0);
        co_return duration_cast<nanoseconds>(duration<double>(backOff));
    }
    consecutiveFailures_ = 0;
    lastReportedProblem_.reset();
    lastSnapshot_ = result->v1;
    lastSnapshotV2_ = result->v2;
    status_.lastReportAt = result->v2.collectedAt;
    runRetentionIfDue();
    // The older report, when there is one, supplies the figure for today: 100 in, 50 out and 25
    // cache creation show as 175. Otherwise the fresh tokens of the sections are added up, and the
    // figure stays unknown when none of them knows its own.
    if (result->v1) {
        const auto& today = result->v1->today;
        status_.todayTokens = UsageAggregation::saturatingAdd(
            UsageAggregation::saturatingAdd(today.inputTokens, today.outputTokens),
            today.cacheCreationTokens);
    } else {
        std::vector<std::optional<std::int64_t>> fresh;
        for (const auto& section : result->v2.agents)
            if (section.today)
                fresh.push_back(section.today->freshTokens());
        status_.todayTokens = UsageAggregation::sum(fresh);
    }
    status_.errorMessage.reset();
    // Passes on just the problems the previous successful run did not have. The set is then
    // replaced, so one that goes away and comes back is reported again.
    for (const auto& problem : result->problems)
        if (!reportedAdapterProblems_.count(problem) && config_.onProblem)
            config_.onProblem(problem);
    reportedAdapterProblems_ = std::set<std::string>(result->problems.begin(), result->problems.end());
    const auto runDuration = duration_cast<nanoseconds>(config_.clock->monotonicNow() - started);
    // The sample may ask the system bus: taken off the main queue.
    auto sample = std::make_shared<UsageLoadSample>();
    auto provider = config_.loadProvider;
    const std::function<void()> sampling = [sample, provider] { *sample = provider(); };
    try {
        co_await platform::Runtime::runBlocking(sampling);
    } catch (const std::exception&) {
        // Cancelled meanwhile: the run's outcome stands, paced as an idle machine.
    }
    // Whole seconds of the interval, as the pacing has always counted it.
    const milliseconds delay =
        UsagePacing::nextDelay(duration_cast<seconds>(config_.interval), runDuration, *sample);
    report();
    co_return duration_cast<nanoseconds>(delay);
}

// Starts a probe or joins the one under way, as runOnce does for full runs. probeGeneration_ plays
// the part of the token: only the newest probe clears probeTask_ and has its sections accepted in
// runProbe.
Async<void> UsageCollector::probeQuotas() {
    if (probeTask_) {
        auto joined = probeTask_;
        co_await joined->result();
        co_return;
    }
    const auto generation = ++probeGeneration_;
    std::weak_ptr<UsageCollector> weak = weak_from_this();
    auto task = platform::SharedTask<bool>::start(config_.executor, [weak, generation]() -> Async<bool> {
        auto self = weak.lock();
        if (!self)
            co_return false;
        co_return co_await self->runProbe(generation);
    });
    probeTask_ = task;
    std::exception_ptr failure;
    try {
        co_await task.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (probeGeneration_ == generation)
        probeTask_.reset();
    if (failure)
        std::rethrow_exception(failure);
}

Async<bool> UsageCollector::runProbe(std::uint64_t generation) {
    const auto at = now();
    auto shared = shared_;
    auto sections = std::make_shared<std::optional<std::vector<kit::UsageAgentSection>>>();
    auto task = platform::SharedTask<bool>::start(
        shared_->pool, [shared, at, sections] { return probePass(shared, at, sections.get()); });
    const bool hadContext = co_await task.result();
    // Leaves the last snapshot as it is when a newer probe has begun, no account is bound, or the
    // hub returned no sections.
    if (probeGeneration_ != generation || !hadContext || !*sections || (*sections)->empty())
        co_return false;
    auto snapshot = lastSnapshotV2_;
    // Without an earlier report the sections still need a frame, so a minimal one is built with
    // the current machine and time zone.
    if (!snapshot) {
        snapshot.emplace();
        snapshot->schemaVersion = 2;
        const auto context = config_.contextProvider();
        snapshot->machineId = context ? context->machineId : std::string();
        snapshot->timeZone = calendar().timeZoneID;
        snapshot->collector = kit::UsageSnapshotV2::Collector{collectorApp, std::nullopt};
    }
    // Replaces the whole list of agents; the other fields, apart from the collection time, stay as
    // in the last report.
    snapshot->agents = std::move(**sections);
    snapshot->collectedAt = at;
    lastSnapshotV2_ = snapshot;
    // A probe is stored locally and not published; the next full run does that.
    shared_->store(*snapshot, config_.showProjectNames());
    co_return true;
}

// Withdraws the published report, then forgets the local figures. They are forgotten even when the
// deletion could not be confirmed, since a try that ran out of time waits in the pending list, if
// there is one.
Async<void> UsageCollector::retract(std::optional<UsageAccountContext> context) {
    auto shared = shared_;
    auto task = platform::SharedTask<bool>::start(shared_->pool,
                                                  [shared, context] { return withdrawal(shared, context); });
    try {
        co_await task.result();
    } catch (...) {
        // Only a caller cancelled during the withdrawal leaves here, with the local figures
        // untouched. Any other failure is swallowed so that the clearing below still takes place.
        if (platform::isCancellation(std::current_exception()) && !task.isFinished()) {
            task.cancel();
            throw;
        }
    }
    co_await shared_->hub->reset();
    lastSnapshot_.reset();
    lastSnapshotV2_.reset();
    status_.lastReportAt.reset();
    status_.todayTokens.reset();
    report();
}

// Lets the refresher update the shared price store and compares the date of the table before and
// after. No table counts as no date, so going from none to one is a change, while a new table with
// the same date is not.
Async<void> UsageCollector::refreshPricesIfNeeded() {
    if (!config_.priceRefresher)
        co_return;
    const auto asOf = [](const std::shared_ptr<const UsagePriceTable>& table) {
        return table ? std::optional<std::string>(table->pricesAsOf) : std::nullopt;
    };
    const auto before = asOf(shared_->priceStore->table());
    co_await config_.priceRefresher->refreshIfNeeded(shared_->priceStore);
    const auto after = asOf(shared_->priceStore->table());
    if (before == after)
        co_return;
    // Unchanged logs would otherwise look already read, and their costs would keep the old prices.
    co_await shared_->hub->invalidateFingerprints();
}

void UsageCollector::runRetentionIfDue() {
    if (!config_.storeWriter || !config_.storeWriter->database)
        return;
    const auto at = now();
    const auto cal = calendar();
    const auto database = config_.storeWriter->database();
    if (!database)
        return;
    const auto today = store::UsageRetention::dayString(0, at, cal);
    // At most one successful clean-up per calendar day, though this is called at every start and
    // after every successful run.
    if (retentionDay_ == today)
        return;
    const auto result = store::UsageRetention(*database, cal).run(at);
    // The day is marked only on success, so a failed clean-up is tried again at the next call.
    if (!result.error)
        retentionDay_ = today;
}

std::string UsageCollector::displayName(const std::string& agentID) {
    static const std::map<std::string, std::string> names = {
        {"claude", "Claude Code"}, {"codex", "Codex"}, {"opencode", "OpenCode"}, {"hermes", "Hermes"},
        {"openclaw", "OpenClaw"},  {"dsh", "dsh"},     {"kimi", "Kimi Code"}};
    const auto found = names.find(agentID);
    // An id without an entry is shown as it is, so "gemini" stays "gemini".
    return found == names.end() ? agentID : found->second;
}

std::map<std::string, std::string>
UsageCollector::relevantEnvironment(const std::map<std::string, std::string>& all) {
    std::map<std::string, std::string> out;
    for (const char* key : adapterVariables)
        if (const auto found = all.find(key); found != all.end())
            out.insert(*found);
    return out;
}

// Rethrows the error to pick a localized text by its type, so the pointer must not be null. Beyond
// an exit code or server status, no detail of the error reaches the user. performRun compares
// these texts to spot repeats, so two errors with the same text count as one problem.
std::string UsageCollector::userMessage(const std::exception_ptr& error) {
    const auto text = [](const char* key) { return AppResources::tr(key); };
    // Takes a long long because the %lld in the keys expects one.
    const auto formatted = [](const char* key, long long value) {
        return domain::ZVLocalizer::format(key, AppResources::bundle().get(), domain::ZVLanguage::resolved(),
                                           {domain::ZVFormatArg(value)});
    };
    try {
        std::rethrow_exception(error);
    } catch (const UsageCollectorError& e) {
        return text(e.code() == UsageCollectorError::Code::notPaired ? "尚未绑定账号"
                                                                     : "等待后台服务注册本机");
    } catch (const CCUsageError& e) {
        switch (e.code()) {
        case CCUsageError::Code::failed:
            return formatted("读取本机用量失败（退出码 %lld）", e.status());
        case CCUsageError::Code::notBundled:
            return text("未找到内置的用量组件（ccusage）");
        case CCUsageError::Code::timedOut:
            return text("读取本机用量超时");
        case CCUsageError::Code::launchFailed:
        case CCUsageError::Code::emptyOutput:
            return text("读取本机用量失败");
        }
    } catch (const UsageReportError&) {
        return text("ccusage 输出格式不兼容");
    } catch (const AdapterError& e) {
        switch (e.code()) {
        case AdapterError::Code::sourceUnreadable:
            return text("无法读取本机日志");
        case AdapterError::Code::parseIncompatible:
            return text("日志格式已更新，暂无法统计");
        case AdapterError::Code::sourceLocked:
            return text("数据库正被占用，稍后自动重试");
        case AdapterError::Code::failed:
            return text("读取本机用量失败");
        case AdapterError::Code::timeout:
            return text("读取本机用量超时");
        case AdapterError::Code::notBundled:
            return text("未找到内置的用量组件（ccusage）");
        }
    } catch (const SQLiteReadError& e) {
        switch (e.code()) {
        case SQLiteReadError::Code::cannotOpen:
            return text("无法读取本机日志");
        case SQLiteReadError::Code::locked:
            return text("数据库正被占用，稍后自动重试");
        case SQLiteReadError::Code::queryFailed:
            return text("日志格式已更新，暂无法统计");
        }
    } catch (const kit::PeltoAPIError& e) {
        switch (e.code) {
        case kit::PeltoAPIError::Code::network:
            return text("无法连接服务器，稍后自动重试");
        case kit::PeltoAPIError::Code::http:
            return formatted("服务器返回错误（%lld）", e.status);
        case kit::PeltoAPIError::Code::unauthorized:
            return text("账号登录已失效，请重新绑定");
        // The remaining codes leave the switch and get the generic text at the end.
        default:
            break;
        }
    } catch (const kit::UsagePublishError&) {
        return text("上报冲突，稍后自动重试");
    } catch (...) {
        // Any other failure gets the generic text below.
    }
    return text("用量上报失败");
}

} // namespace zentrova::app
