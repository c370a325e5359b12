#pragma once
// The model price table every usage cost is computed with: the built-in file, the daily download
// merged over it, and the cache of that download. Plain values; only `writeCache` touches the disk.

#include "app/Usage/UsageModelPrice.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct UsagePriceTable {
    using Date = std::chrono::system_clock::time_point;

    /// The release of the usage report tool the built-in prices go with, and the date of its own prices.
    struct CCUsageInfo {
        std::optional<std::string> version;
        std::optional<std::string> pricesAsOf;
        friend bool operator==(const CCUsageInfo&, const CCUsageInfo&) = default;
    };

    /// "%04d-%02d-%02d".
    std::string pricesAsOf;
    std::optional<CCUsageInfo> ccusage;
    /// The first entry that matches a model wins.
    std::vector<UsageModelPrice> models;

    /// The built-in file form: nothing for bytes that do not decode, a "schema" other than 1 or a
    /// "pricesAsOf" that is not a day.
    static std::optional<UsagePriceTable> parse(std::string_view bytes);
    /// The cache file form, with its fetch time; the same checks plus "currency" and "unit" present.
    struct Cached;
    static std::optional<Cached> parseCache(std::string_view bytes);

    /// The lookup key of a model name: its last non-empty "/" part, trimmed and lower-cased.
    static std::string normalized(std::string_view model);
    /// Ten bytes, digits with "-" at 4 and 7 (ranges are not checked).
    static bool isDay(std::string_view text);
    /// The date of the usage tool's own prices, claimed for costs the tool computed; nothing without
    /// a table or without that date in it.
    static std::optional<std::string> toolPricesAsOf(const UsagePriceTable* table);
    const UsageModelPrice* entry(std::string_view model) const;

    /// US dollars, unrounded: nothing when the model has no price, the rates need an hour and none is
    /// given, a count is unknown, or a non-zero count has no rate. The counts may be sums of several
    /// messages, so every token of a kind is priced at one rate.
    std::optional<double> cost(std::string_view model, std::optional<Date> at,
                               std::optional<std::int64_t> input, std::optional<std::int64_t> output,
                               std::optional<std::int64_t> cacheRead,
                               std::optional<std::int64_t> cacheWrite) const;
    /// The same for the counts of one message: the tokens of a kind past the first
    /// `UsageModelPrice::longContextTokens` are priced at the price's long-context rate of that kind
    /// when it has one (with standard rates only).
    std::optional<double> messageCost(std::string_view model, std::optional<Date> at,
                                      std::optional<std::int64_t> input, std::optional<std::int64_t> output,
                                      std::optional<std::int64_t> cacheRead,
                                      std::optional<std::int64_t> cacheWrite) const;
    /// Dollars for `tokens` of one kind at `rate`, of which `longTokens` at `longRate` instead when
    /// there is one; 0 for no tokens, nothing when a non-zero count has no rate.
    static std::optional<double> amount(std::int64_t tokens, std::int64_t longTokens,
                                        const std::optional<double>& rate,
                                        const std::optional<double>& longRate);

    /// The cache file's bytes: compact, keys sorted, absent values left out.
    std::string cacheBytes(Date fetchedAt, const std::optional<std::string>& source) const;
    /// Writes the cache file atomically and owner-only, parents created; every failure is swallowed.
    void writeCache(const std::filesystem::path& file, Date fetchedAt,
                    const std::optional<std::string>& source) const;

    friend bool operator==(const UsagePriceTable&, const UsagePriceTable&) = default;
};

struct UsagePriceTable::Cached {
    UsagePriceTable table;
    std::optional<std::string> source;
    Date fetchedAt;
};

} // namespace zentrova::app
