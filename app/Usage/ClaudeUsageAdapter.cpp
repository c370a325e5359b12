// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/ClaudeUsageAdapter.hpp"

#include "app/Usage/ClaudeBlockTranscriptCost.hpp"
#include "app/Usage/ClaudeLimitHintProbe.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/UsageModelRows.hpp"
#include "app/Usage/UsageMoney.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// Turns the usage tool's reports into the agent's section and prices them, and cheaply tells
// whether the transcripts have changed. collect awaits the reports and the optional session hints,
// has the snapshot built and derives the section from it. It then adds activityCost for the active
// block and breakdown for the model rows and the costs of today and the week. fingerprintOf works
// apart from this: it walks the folders from dataRoots through listings and opens no transcript.
// The pricing and path helpers are static and take what they need as arguments, so a cost that
// cannot be known travels as an empty optional, not as zero.
constexpr std::int64_t fingerprintEntryLimit = 200'000;
// Roots have depth 0, so folders at depth 8 are still listed but their subfolders are not.
constexpr int fingerprintDepthLimit = 8;
// Takes the place of the newest modification time when no transcript qualifies, so that the
// fingerprint's m field holds a number in that case too.
constexpr std::int64_t distantPastSeconds = -62135769600;

bool isBlankOrTab(char32_t c) {
    return c == U' ' || c == U'\t';
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A missing, non-numeric or unconvertible count becomes 0, so one bad field does not lose the
// whole entry.
std::int64_t count(const Json& object, const char* member) {
    auto found = object.find(member);
    if (found == object.end() || !found->is_number())
        return 0;
    return json::truncatedNumber(*found).value_or(0);
}

// The four-pair sum at the price's standard rates; nothing when a non-zero count has no rate or the
// price has no standard rates.
std::optional<double> standardCost(const UsageModelPrice& price, std::int64_t input, std::int64_t output,
                                   std::int64_t cacheRead, std::int64_t cacheWrite) {
    if (!price.standard)
        return std::nullopt;
    const TokenRates& rates = *price.standard;
    double total = 0;
    for (auto [n, rate] : {std::pair{input, rates.input}, std::pair{output, rates.output},
                           std::pair{cacheRead, rates.cacheRead}, std::pair{cacheWrite, rates.cacheWrite}}) {
        // Zero counts are passed over before the rate is looked at, so a missing cache rate
        // matters only when cache tokens were used.
        if (n == 0)
            continue;
        if (!rate)
            return std::nullopt;
        // Rates are per million tokens: 2,000 tokens at a rate of 3 add 0.006.
        total += static_cast<double>(n) * *rate / 1'000'000.0;
    }
    return total;
}

} // namespace

ClaudeUsageAdapter::ClaudeUsageAdapter(std::shared_ptr<const CCUsageRunning> runner,
                                       std::shared_ptr<const PeltoSessionHintProviding> hintProvider,
                                       std::string agentID)
    : agentID_(std::move(agentID))
    , runner_(std::move(runner))
    , hintProvider_(std::move(hintProvider)) {}

// Reads the variable as a comma-separated list, trims blanks and tabs from each piece and adds
// "/projects" where it is not there yet. "/a, /b/projects" gives "/a/projects" and "/b/projects".
std::vector<std::string> ClaudeUsageAdapter::dataRoots(const AdapterEnvironment& env) {
    auto configured = env.environment.find("CLAUDE_CONFIG_DIR");
    if (configured != env.environment.end() && !configured->second.empty()) {
        std::vector<std::string> roots;
        for (const auto& piece :
             platform::text::split(configured->second, [](char32_t c) { return c == U','; })) {
            std::string trimmed = platform::text::trim(piece, isBlankOrTab);
            if (trimmed.empty())
                continue;
            std::string path = GuardedUsageFileSystem::normalize(trimmed);
            if (!endsWith(path, "/projects"))
                path += path == "/" ? "projects" : "/projects";
            roots.push_back(std::move(path));
        }
        // A value of only commas and blanks counts as unset and falls through to the two default
        // folders.
        if (!roots.empty())
            return roots;
    }
    return {env.home + "/.config/claude/projects", env.home + "/.claude/projects"};
}

// The limit probe takes the variable as one folder while dataRoots splits it at commas, so its
// directory may be missing from the list. It is then put in front; otherwise the list stays as it
// is, without a duplicate.
std::vector<std::string> ClaudeUsageAdapter::roots(const AdapterEnvironment& env) const {
    auto roots = dataRoots(env);
    auto probe = ClaudeLimitHintProbe::projectsDirectory(env);
    if (std::find(roots.begin(), roots.end(), probe) == roots.end())
        roots.insert(roots.begin(), probe);
    return roots;
}

// Does not look at the disk: an agent without any transcripts still counts as available.
platform::Async<AdapterAvailability> ClaudeUsageAdapter::detect(AdapterEnvironment) const {
    co_return AdapterAvailability::available();
}

// Walks the data roots with an explicit stack and sums up the recent .jsonl files as count, newest
// time and total size. The result is meant to be compared with an earlier one, so whatever should
// cause a new collection has to show in the string.
std::optional<std::string> ClaudeUsageAdapter::fingerprintOf(const AdapterEnvironment& env) {
    using namespace std::chrono;
    const auto cutoff = env.now - seconds(1'382'400);
    std::int64_t files = 0, bytes = 0, entries = 0;
    std::optional<system_clock::time_point> newest;
    std::vector<std::pair<std::string, int>> stack;
    for (const auto& root : dataRoots(env))
        stack.emplace_back(root, 0);
    while (!stack.empty()) {
        auto [path, depth] = std::move(stack.back());
        stack.pop_back();
        for (const auto& entry : env.fileSystem->list(path)) {
            // Folders and unrelated files count as well, since the limit bounds the listing work.
            // Past it there is no fingerprint at all, because one made from part of the tree could
            // miss changes in the rest.
            if (++entries > fingerprintEntryLimit)
                return std::nullopt;
            if (entry.isDirectory) {
                if (depth < fingerprintDepthLimit)
                    stack.emplace_back(entry.path, depth + 1);
            } else if (endsWith(entry.name, ".jsonl") && entry.modified >= cutoff) {
                ++files;
                bytes += entry.size;
                newest = newest ? std::max(*newest, entry.modified) : entry.modified;
            }
        }
    }
    auto newestSeconds =
        newest ? duration_cast<seconds>(newest->time_since_epoch()).count() : distantPastSeconds;
    // The day, time zone and hour make the string change even while the files stay the same, since
    // the reports depend on the clock too. Times from 7200 to 10799 s all give h=2, so a
    // fingerprint lasts an hour at most.
    auto hoursSinceEpoch = duration_cast<seconds>(env.now.time_since_epoch()).count() / 3600;
    return "n=" + std::to_string(files) + ";m=" + std::to_string(newestSeconds) +
           ";b=" + std::to_string(bytes) + ";d=" + env.localDay(env.now) + ";z=" + env.calendar.timeZoneID +
           ";h=" + std::to_string(hoursSinceEpoch);
}

platform::Async<std::optional<std::string>> ClaudeUsageAdapter::fingerprint(AdapterEnvironment env) const {
    co_return fingerprintOf(env);
}

// Prices the first block that is active and not a gap, and returns from within the loop whatever
// comes of it; later blocks are not tried when that one cannot be priced.
std::optional<double> ClaudeUsageAdapter::activityCost(const std::string& blocksReport,
                                                       const UsagePriceTable* prices,
                                                       const AdapterEnvironment* env) {
    if (prices == nullptr)
        return std::nullopt;
    auto report = json::tryParse(blocksReport);
    if (!report || !report->is_object())
        return std::nullopt;
    auto blocks = report->find("blocks");
    if (blocks == report->end() || !blocks->is_array())
        return std::nullopt;
    // Checks the shape of the whole list first, so one element that is no object voids the report
    // even if it comes after the active block.
    for (const auto& block : *blocks) {
        if (!block.is_object())
            return std::nullopt;
    }
    for (const auto& block : *blocks) {
        auto active = json::tolerantBool(block, "isActive");
        auto gap = json::tolerantBool(block, "isGap");
        // isActive must be present and true, while a missing isGap counts as no gap.
        if (active != true || gap == true)
            continue;
        auto models = json::tolerantStrings(block, "models");
        if (!models || models->empty())
            return std::nullopt;
        // Null for several models as well as for one model the table does not know; the branches
        // below tell the two apart by the size of the list.
        const UsageModelPrice* only = models->size() == 1 ? prices->entry(models->front()) : nullptr;
        // Several models: the per-model split comes from the transcripts. So does the cost of one model
        // with long-context rates, which apply per message and which the block's sums cannot tell.
        if (models->size() > 1 || (only != nullptr && only->standard && only->above200k && env != nullptr)) {
            if (env == nullptr)
                return std::nullopt;
            const auto startText = json::tolerantString(block, "startTime");
            const auto endText = json::tolerantString(block, "endTime");
            const auto start = startText ? kit::UsageSnapshotCodec::parseDate(*startText) : std::nullopt;
            const auto end = endText ? kit::UsageSnapshotCodec::parseDate(*endText) : std::nullopt;
            // Both ends are needed to bound the transcript scan; without them messages outside the
            // block could be counted.
            if (!start || !end)
                return std::nullopt;
            const auto counts = ClaudeBlockTranscriptCost::scan(*env, *start, *end);
            if (!counts)
                return std::nullopt;
            return ClaudeBlockTranscriptCost::cost(*counts, *prices);
        }
        auto counts = json::tolerantObject(block, "tokenCounts");
        if (counts == nullptr)
            return std::nullopt;
        std::int64_t values[4];
        const char* members[4] = {"inputTokens", "outputTokens", "cacheCreationInputTokens",
                                  "cacheReadInputTokens"};
        std::int64_t sum = 0;
        for (int i = 0; i < 4; ++i) {
            auto found = counts->find(members[i]);
            if (found == counts->end() || !found->is_number())
                return std::nullopt;
            // A number that cannot be converted becomes -1 and is rejected together with negative
            // counts. Unlike in count, nothing is taken as 0 here, since that would understate the
            // cost.
            values[i] = json::truncatedNumber(*found).value_or(-1);
            if (values[i] < 0)
                return std::nullopt;
            sum += values[i];
        }
        // A block without tokens yields no cost instead of a cost of zero.
        if (sum <= 0)
            return std::nullopt;
        if (only == nullptr)
            return std::nullopt;
        // The array holds cache creation at 2 and cache reads at 3, but standardCost takes reads
        // before writes, hence the swapped indexes.
        auto cost = standardCost(*only, values[0], values[1], values[3], values[2]);
        if (!cost)
            return std::nullopt;
        return UsageMoney::rounded(*cost);
    }
    return std::nullopt;
}

// Makes one pass over the days of the last week and feeds each model entry into three sums: its
// model's row, the week and, if the day matches, today. A report of the wrong shape gives an empty
// result.
ClaudeUsageAdapter::Breakdown
ClaudeUsageAdapter::breakdown(const std::string& dailyReport, const AdapterEnvironment& env,
                              bool useReportedCost,
                              const std::function<std::string(const std::string&)>& modelName) {
    Breakdown out;
    auto report = json::tryParse(dailyReport);
    if (!report || !report->is_object())
        return out;
    auto days = report->find("daily");
    if (days == report->end() || !days->is_array())
        return out;
    // A day that is no object voids the whole report, whereas a day with a bad modelBreakdowns
    // list is merely skipped further down.
    for (const auto& day : *days)
        if (!day.is_object())
            return out;

    const std::string today = env.localDay(env.now);
    // Six days back plus today makes seven: for 2025-03-10 the week starts on 2025-03-04. The days
    // are compared as text below, which orders them correctly only in zero-padded year-month-day
    // form.
    const std::string weekStart = env.localDay(env.nowPlusDays(-6));
    // Costs the tool computed itself go with the date of its own prices; with no table that date is
    // unknown and no date is claimed for them.
    const std::optional<std::string> toolPricesAsOf = UsagePriceTable::toolPricesAsOf(env.prices.get());

    struct Acc {
        std::int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0;
        // Starts at zero as a known cost and is emptied by the first entry without one. An emptied
        // cost stays empty, so a model's row shows either its full cost or none.
        std::optional<double> cost = 0.0;
    };
    std::map<std::string, Acc> models;
    std::set<std::string> priceDates;
    // Unlike a model's cost, a period's total keeps what is known and marks the gap. Entries of
    // 0.40 and of unknown cost give 0.40 with partial set, while a model having both shows no
    // cost.
    auto add = [](CostTotals& totals, const std::optional<double>& cost, std::int64_t tokens) {
        if (cost)
            totals.usd = totals.usd.value_or(0.0) + *cost;
        else if (tokens > 0)
            totals.partial = true;
    };
    for (const auto& day : *days) {
        auto date = json::tolerantString(day, "date");
        if (!date || *date < weekStart || *date > today)
            continue;
        bool isToday = *date == today;
        auto breakdowns = day.find("modelBreakdowns");
        if (breakdowns == day.end() || !breakdowns->is_array() ||
            !std::all_of(breakdowns->begin(), breakdowns->end(), [](const Json& e) { return e.is_object(); }))
            continue;
        for (const auto& entry : *breakdowns) {
            auto rawName = json::tolerantString(entry, "modelName");
            if (!rawName)
                continue;
            // The mapped name is both the key of the row and the key for the price lookup, so raw
            // names that map to the same name are added up in one row.
            std::string name = modelName ? modelName(*rawName) : *rawName;
            std::int64_t input = count(entry, "inputTokens"), output = count(entry, "outputTokens"),
                         cacheRead = count(entry, "cacheReadTokens"),
                         cacheWrite = count(entry, "cacheCreationTokens");
            std::int64_t tokens = input + output + cacheRead + cacheWrite;
            std::optional<double> cost;
            auto reported = json::tolerantDouble(entry, "cost");
            // No tokens means a known cost of zero, whatever the tool reported, so an empty entry
            // neither empties its model's cost nor marks a total as partial.
            if (tokens == 0) {
                cost = 0.0;
            } else if (useReportedCost && reported && std::isfinite(*reported) && *reported > 0) {
                cost = *reported;
                if (toolPricesAsOf)
                    priceDates.insert(*toolPricesAsOf);
            } else if (env.prices) {
                if (const UsageModelPrice* price = env.prices->entry(name)) {
                    cost = standardCost(*price, input, output, cacheRead, cacheWrite);
                    if (cost)
                        priceDates.insert(env.prices->pricesAsOf);
                }
            }
            Acc& acc = models[name];
            acc.input += input;
            acc.output += output;
            acc.cacheRead += cacheRead;
            acc.cacheWrite += cacheWrite;
            if (acc.cost && cost)
                *acc.cost += *cost;
            else
                acc.cost.reset();
            add(out.week, cost, tokens);
            if (isToday)
                add(out.today, cost, tokens);
        }
    }
    out.models = usageModelRows(
        models, [](const Acc& acc) { return acc.input + acc.output + acc.cacheRead + acc.cacheWrite; });
    // Rounded once after the summing, so that the rounding errors of single entries do not add up.
    if (out.today.usd)
        out.today.usd = UsageMoney::rounded(*out.today.usd);
    if (out.week.usd)
        out.week.usd = UsageMoney::rounded(*out.week.usd);
    // The set is sorted, so with dates in year-month-day form this is the oldest one used, and the
    // total is not presented as fresher than its oldest prices.
    if (!priceDates.empty())
        out.pricesAsOf = *priceDates.begin();
    return out;
}

// The encoding uses dashes as separators, so a dash within a folder's own name cannot be told
// apart: "-home-me-my-app" gives "app".
std::optional<std::string> ClaudeUsageAdapter::fallbackProjectName(const std::string& encodedFolder) {
    auto pieces = platform::text::split(encodedFolder, [](char32_t c) { return c == U'-'; });
    if (pieces.empty())
        return std::nullopt;
    return pieces.back();
}

platform::Async<AdapterOutput> ClaudeUsageAdapter::collect(AdapterEnvironment env) const {
    CCUsageReports reports = co_await runner_->collect(env.now, env.calendar.timeZoneID);
    // Stops a cancelled collection after the long wait for the tool, before the hints are fetched
    // and the snapshot is built.
    co_await platform::throwIfCancelled();
    std::optional<std::vector<PeltoSessionHint>> hints;
    // Without a provider the hints stay absent, which the builder can tell from a provider that
    // returned an empty list.
    if (hintProvider_)
        hints = co_await hintProvider_->hints(env.context);
    auto snapshot = UsageReportBuilder::build(reports, env.context.machineId, env.now, env.calendar,
                                              env.showProjectNames, hints, &fallbackProjectName);
    auto section = kit::UsageSnapshotV2::claudeSection(snapshot);
    section.agent = agentID_;
    section.observedAt = env.now;
    if (section.activity)
        section.activity->estimatedCostUSD = activityCost(reports.blocks, env.prices.get(), &env);
    if (section.source) {
        kit::UsageSource::Coverage coverage;
        // Takes the first daily row as the start of the coverage, so it relies on the rows being
        // in ascending order. Without rows the start stays open.
        if (!snapshot.daily.empty())
            coverage.from = snapshot.daily.front().periodStart;
        coverage.to = snapshot.today.periodStart;
        coverage.retentionLimited = true;
        section.source->coverage = coverage;
    }
    auto b = breakdown(reports.daily, env, true);
    section.models = b.models;
    if (section.today) {
        section.today->costUSD = b.today.usd;
        // The partial mark goes only with a cost. If no entry could be priced, the totals have
        // partial set but the section gets neither value.
        section.today->costPartial = b.today.usd ? std::optional<bool>(b.today.partial) : std::nullopt;
    }
    if (section.week) {
        section.week->costUSD = b.week.usd;
        section.week->costPartial = b.week.usd ? std::optional<bool>(b.week.partial) : std::nullopt;
    }
    // Names a price source only if a cost is shown. The date may still be absent, for instance
    // when every entry had zero tokens.
    if (b.today.usd || b.week.usd) {
        section.pricesAsOf = b.pricesAsOf;
        section.priceSource = "ccusage price table";
    }
    co_return AdapterOutput{std::move(section), std::move(snapshot)};
}

} // namespace zentrova::app
