// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsageHub.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/UsageQuotaMerge.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

// A section that carries only its agent and status. run uses it for agents without data,
// failedSection for an agent that has no earlier section to fall back on.
kit::UsageAgentSection placeholder(const std::string& agent, kit::UsageAgentStatus status) {
    kit::UsageAgentSection section;
    section.agent = agent;
    section.status = status;
    return section;
}

// The position in the known list. An id that is not in it gets the list's size, so unknown ids tie
// with each other and come after the known ones.
std::size_t rank(const std::string& agent) {
    const auto& known = kit::UsageAgentID::known;
    auto found = std::find(known.begin(), known.end(), agent);
    return static_cast<std::size_t>(found - known.begin());
}

// A copy of the run's environment that reads only through a guard of the caller's roots.
AdapterEnvironment guarded(const AdapterEnvironment& env, std::vector<std::string> roots,
                           std::shared_ptr<GuardedUsageFileSystem>& guard) {
    // The guard is handed back through the reference because the caller reads its refused paths
    // once the adapter or probe is done.
    guard = std::make_shared<GuardedUsageFileSystem>(env.fileSystem, std::move(roots));
    AdapterEnvironment copy = env;
    copy.fileSystem = guard;
    return copy;
}

// A null list means the caller does not collect refused paths, as in probeOnly.
void append(std::vector<std::string>* into, const GuardedUsageFileSystem& guard) {
    if (into == nullptr)
        return;
    auto denied = guard.denied();
    into->insert(into->end(), denied.begin(), denied.end());
}

} // namespace

UsageHub::UsageHub(std::vector<std::shared_ptr<const UsageAdapter>> adapters,
                   std::vector<std::shared_ptr<const UsageQuotaProbe>> probes, IsEnabled isEnabled,
                   ColdStart coldStart, kit::UsageSnapshotV2::Collector collector)
    : adapters_(std::move(adapters))
    , probes_(std::move(probes))
    , isEnabled_(std::move(isEnabled))
    , coldStart_(std::move(coldStart))
    , collectorInfo_(std::move(collector)) {}

UsageHub::UsageHub(const platform::Executor& executor,
                   std::vector<std::shared_ptr<const UsageAdapter>> adapters,
                   std::vector<std::shared_ptr<const UsageQuotaProbe>> probes, IsEnabled isEnabled,
                   ColdStart coldStart, kit::UsageSnapshotV2::Collector collector)
    : Actor(executor)
    , adapters_(std::move(adapters))
    , probes_(std::move(probes))
    , isEnabled_(std::move(isEnabled))
    , coldStart_(std::move(coldStart))
    , collectorInfo_(std::move(collector)) {}

// Reads only adapters_, which is set in the constructor and not changed afterwards, so it needs no
// turn on the strand.
std::vector<std::string> UsageHub::agentIDs() const {
    std::vector<std::string> ids;
    for (const auto& adapter : adapters_)
        ids.push_back(adapter->agentID());
    return ids;
}

void UsageHub::sortSections(std::vector<kit::UsageAgentSection>& sections) {
    std::stable_sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) {
        auto ra = rank(a.agent), rb = rank(b.agent);
        if (ra != rb)
            return ra < rb;
        // Reached only on equal ranks. Two unknown ids "b" and "a" share the rank past the list's
        // end, and the name puts "a" first.
        return a.agent < b.agent;
    });
}

kit::UsageAgentSection UsageHub::failedSection(const std::string& agent, const std::exception_ptr& error,
                                               const std::optional<kit::UsageAgentSection>& last) {
    std::string code = AdapterError::code(error);
    kit::UsageAgentSection section = last ? *last : placeholder(agent, kit::UsageAgentStatus::error);
    section.agent = agent;
    section.errorCode = code;
    // The whole || expression is the condition. With code "parse-incompatible" the status is
    // partial even without an earlier section; with another code it is partial only if the last
    // section has today's totals, else error.
    section.status = code == "parse-incompatible" || (last && last->today) ? kit::UsageAgentStatus::partial
                                                                           : kit::UsageAgentStatus::error;
    return section;
}

void UsageHub::seedFromStoreIfNeeded(const std::string& machineId) {
    if (coldStartLoaded_)
        return;
    // Set before the store is asked, so an absent or empty store is not asked again on later runs.
    coldStartLoaded_ = true;
    if (!coldStart_)
        return;
    auto stored = coldStart_(machineId);
    if (!stored)
        return;
    // Only ok sections with a valid id are taken, and an entry already in the cache wins. No
    // fingerprint is seeded, so the first run still collects; the seeded sections serve probeOnly
    // and failedSection until then.
    for (const auto& section : stored->agents)
        if (kit::UsageAgentID::isValid(section.agent) && section.status == kit::UsageAgentStatus::ok &&
            !cache_.count(section.agent))
            cache_.emplace(section.agent, section);
}

platform::Async<void> UsageHub::runProbes(const AdapterEnvironment& env,
                                          std::map<std::string, kit::UsageAgentSection>& sections,
                                          std::vector<std::string>* denied, bool checkCancellation,
                                          bool updateCache) {
    // Observations are gathered per agent first and applied once below, so several probes of one
    // agent combine into one merge.
    std::map<std::string, UsageQuotaMerge> merges;
    for (const auto& probe : probes_) {
        if (checkCancellation)
            co_await platform::throwIfCancelled();
        std::string id = probe->agentID();
        auto section = sections.find(id);
        // A probe whose agent has no section in this pass, or a disabled one, is not run at all.
        if (section == sections.end() || section->second.status == kit::UsageAgentStatus::disabled)
            continue;
        std::shared_ptr<GuardedUsageFileSystem> guard;
        auto probeEnv = guarded(env, probe->roots(env), guard);
        auto observation = co_await probe->observe(probeEnv);
        append(denied, *guard);
        merges[id].merge(observation);
    }
    for (const auto& [id, merge] : merges) {
        auto section = sections.find(id);
        if (section == sections.end())
            continue;
        section->second = merge.apply(std::move(section->second), env.now);
        // The cache takes the merged section so that a later run with an unchanged fingerprint
        // still shows these windows. A section that is not ok stays out, otherwise a failed run
        // would overwrite the last good data.
        if (updateCache) {
            auto cached = cache_.find(id);
            if (cached != cache_.end() && section->second.status == kit::UsageAgentStatus::ok)
                cached->second = section->second;
        }
    }
}

platform::Async<UsageHubOutput> UsageHub::run(AdapterEnvironment env) {
    // Named, not a temporary inside the co_await (g++ 12 destroys such a temporary twice).
    std::function<platform::Async<UsageHubOutput>()> body = [this, env]() -> platform::Async<UsageHubOutput> {
        // cache_, fingerprints_ and lastLegacy_ have no lock; they rely on being touched only on
        // the actor's strand.
        assertOnStrand();
        UsageHubOutput output;
        std::map<std::string, kit::UsageAgentSection> sections;
        seedFromStoreIfNeeded(env.context.machineId);

        for (const auto& adapter : adapters_) {
            // Checked between adapters. Sections and fingerprints stored for earlier agents remain
            // when this throws, so the next run can reuse them.
            co_await platform::throwIfCancelled();
            std::string id = adapter->agentID();
            std::shared_ptr<GuardedUsageFileSystem> guard;
            auto adapterEnv = guarded(env, adapter->roots(env), guard);

            // An empty isEnabled_ enables every agent. Dropping the cached section and fingerprint
            // makes a re-enabled agent collect afresh.
            if (isEnabled_ && !isEnabled_(id)) {
                cache_.erase(id);
                fingerprints_.erase(id);
                sections[id] = placeholder(id, kit::UsageAgentStatus::disabled);
                append(&output.deniedPaths, *guard);
                continue;
            }
            auto availability = co_await adapter->detect(adapterEnv);
            if (availability.kind == AdapterAvailability::Kind::noSource) {
                cache_.erase(id);
                fingerprints_.erase(id);
                sections[id] = placeholder(id, kit::UsageAgentStatus::noSource);
                append(&output.deniedPaths, *guard);
                continue;
            }
            // Unlike the two cases above, the cached section and fingerprint are kept, so
            // probeOnly goes on showing the last data.
            if (availability.kind == AdapterAvailability::Kind::unsupported) {
                auto section = placeholder(id, kit::UsageAgentStatus::unsupported);
                section.errorCode = availability.code;
                sections[id] = std::move(section);
                append(&output.deniedPaths, *guard);
                continue;
            }
            // Taken before collect: a file that changes during the collection gives another
            // fingerprint next time and is read again instead of being missed.
            auto fingerprint = co_await adapter->fingerprint(adapterEnv);
            auto known = fingerprints_.find(id);
            auto cached = cache_.find(id);
            // Reuse needs an equal fingerprint and an ok section. A partial section returned by
            // collect is cached with its fingerprint too, but the status test has it collected
            // again.
            if (fingerprint && known != fingerprints_.end() && known->second == *fingerprint &&
                cached != cache_.end() && cached->second.status == kit::UsageAgentStatus::ok) {
                auto section = cached->second;
                // Unchanged sources mean the old figures hold now, so the section is re-dated, in
                // the cache as well.
                section.observedAt = env.now;
                sections[id] = section;
                cached->second = section;
                output.succeededAgents.push_back(id);
                // collect is skipped here, so the first-format snapshot has to come from the kept
                // copy; without this a run with unchanged sources would deliver none.
                if (id == kit::UsageAgentID::claude && lastLegacy_) {
                    auto legacy = *lastLegacy_;
                    legacy.collectedAt = env.now;
                    output.legacyV1 = std::move(legacy);
                }
                append(&output.deniedPaths, *guard);
                continue;
            }

            // The exception is carried out of the handler because co_await is not allowed inside a
            // catch block, and the failure path below awaits.
            std::exception_ptr failure;
            std::optional<AdapterOutput> collected;
            try {
                collected = co_await adapter->collect(adapterEnv);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // Cancellation ends the run and is not filed as the agent's failure. The second
                // check catches an adapter that reported some other error after the run had been
                // cancelled.
                if (platform::isCancellation(failure))
                    std::rethrow_exception(failure);
                co_await platform::throwIfCancelled();
                output.failures.push_back({id, failure});
                // Without a fingerprint the next run collects again even if the files are the
                // same. The cache is left alone, so the failed section is not stored and the next
                // failure starts from the last good data again.
                fingerprints_.erase(id);
                auto last = cache_.find(id);
                sections[id] = failedSection(
                    id, failure, last != cache_.end() ? std::optional(last->second) : std::nullopt);
            } else {
                auto section = std::move(collected->section);
                // The hub's id replaces whatever the adapter wrote, since sections, cache and
                // probes are matched by it.
                section.agent = id;
                sections[id] = section;
                cache_[id] = std::move(section);
                // An adapter that gives no fingerprint this time must not leave an old one behind,
                // or a later match would reuse a section it does not describe.
                if (fingerprint)
                    fingerprints_[id] = *fingerprint;
                else
                    fingerprints_.erase(id);
                // Copied to the output before the move below empties it. If several adapters give
                // one, the last in adapter order wins.
                if (collected->legacyV1) {
                    output.legacyV1 = collected->legacyV1;
                    if (id == kit::UsageAgentID::claude)
                        lastLegacy_ = std::move(collected->legacyV1);
                }
                output.succeededAgents.push_back(id);
            }
            append(&output.deniedPaths, *guard);
        }

        // Probes come after all adapters because their windows are laid over finished sections.
        co_await runProbes(env, sections, &output.deniedPaths, true, true);

        output.snapshot.schemaVersion = 2;
        output.snapshot.machineId = env.context.machineId;
        output.snapshot.collectedAt = env.now;
        output.snapshot.timeZone = env.calendar.timeZoneID;
        output.snapshot.collector = collectorInfo_;
        // The map yields ids in alphabetical order; sortSections then brings the display order.
        for (auto& [id, section] : sections)
            output.snapshot.agents.push_back(std::move(section));
        sortSections(output.snapshot.agents);
        co_return output;
    };
    co_return co_await isolated<UsageHubOutput>(std::move(body));
}

platform::Async<std::vector<kit::UsageAgentSection>> UsageHub::probeOnly(AdapterEnvironment env) {
    std::function<platform::Async<std::vector<kit::UsageAgentSection>>()> body =
        [this, env]() -> platform::Async<std::vector<kit::UsageAgentSection>> {
        assertOnStrand();
        seedFromStoreIfNeeded(env.context.machineId);
        std::map<std::string, kit::UsageAgentSection> sections;
        for (const auto& id : agentIDs()) {
            auto cached = cache_.find(id);
            sections[id] =
                cached != cache_.end() ? cached->second : placeholder(id, kit::UsageAgentStatus::noSource);
        }
        // Adds cached agents that have no adapter, such as those seeded from the store;
        // try_emplace leaves the sections set above as they are.
        for (const auto& [id, section] : cache_)
            sections.try_emplace(id, section);
        // No refused paths, no cancellation check and no cache update: the merged windows go to
        // the caller only.
        co_await runProbes(env, sections, nullptr, false, false);
        std::vector<kit::UsageAgentSection> out;
        for (auto& [id, section] : sections)
            out.push_back(std::move(section));
        sortSections(out);
        co_return out;
    };
    co_return co_await isolated<std::vector<kit::UsageAgentSection>>(std::move(body));
}

platform::Async<void> UsageHub::reset() {
    std::function<platform::Async<void>()> body = [this]() -> platform::Async<void> {
        assertOnStrand();
        cache_.clear();
        fingerprints_.clear();
        lastLegacy_.reset();
        // Marked as loaded so that the next run does not bring the forgotten sections back from
        // the store.
        coldStartLoaded_ = true;
        co_return;
    };
    co_await isolated(std::move(body));
}

platform::Async<void> UsageHub::invalidateFingerprints() {
    std::function<platform::Async<void>()> body = [this]() -> platform::Async<void> {
        assertOnStrand();
        // The cache stays, so an adapter that fails on the forced collection still has its last
        // section to show.
        fingerprints_.clear();
        co_return;
    };
    co_await isolated(std::move(body));
}

} // namespace zentrova::app
