#pragma once
// The cost of a Claude Code five-hour block priced per message from the transcripts themselves: every
// transcript modified since the block began (a project's own and its sessions' sub-agent transcripts)
// is read line by line in 1 MiB pieces (256 MiB per scan at most), messages inside the block are added
// per model, each counted once by message and request id, and the sums are priced with the price
// table.

#include "app/Usage/AdapterEnvironment.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::app {

struct UsagePriceTable;

struct ClaudeBlockTranscriptCost {
    ClaudeBlockTranscriptCost() = delete;
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int64_t chunkBytes = 1'048'576;
    static constexpr std::int64_t budgetBytes = 268'435'456;

    struct Counts {
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cacheWrite = 0;
        std::int64_t cacheRead = 0;
        /// Of the counts above, the tokens of a kind that one message held past the first
        /// `UsageModelPrice::longContextTokens`, summed over the messages: long-context rates price them.
        std::int64_t longInput = 0;
        std::int64_t longOutput = 0;
        std::int64_t longCacheWrite = 0;
        std::int64_t longCacheRead = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    using ModelCounts = std::map<std::string, Counts>;

    /// The tokens per model of the messages with start ≤ time < end in the transcripts of each project
    /// folder and in those of its sessions' sub-agents (<project>/<session>/subagents/*.jsonl); nothing
    /// when the read budget ran out before every transcript was read. `budget` replaces the 256 MiB
    /// budget (benchmarks).
    static std::optional<ModelCounts> scan(const AdapterEnvironment& env, Date start, Date end,
                                           std::int64_t budget = budgetBytes);
    /// The cost in dollars, rounded to the micro-dollar, the long-context tokens at the price's
    /// long-context rates where it has them; nothing for an empty map, or when a model with tokens has
    /// no price, no standard rates or no rate for one of its non-zero counts.
    static std::optional<double> cost(const ModelCounts& counts, const UsagePriceTable& prices);

    /// Adds one transcript line; lines that are not what a message line holds are skipped. A line is
    /// only passed over unparsed when it cannot hold a "usage" key at all.
    static void accumulate(std::string_view line, Date start, Date end, std::set<std::string>& seen,
                           ModelCounts& into);
    /// Hands each line of the file to `each`, a piece at a time; false when the budget ran out (the
    /// partial line is dropped then).
    static bool forEachLine(const std::string& path, std::int64_t size, const UsageFileSystem& fileSystem,
                            std::int64_t& budget, const std::function<void(std::string_view)>& each);
};

} // namespace zentrova::app
