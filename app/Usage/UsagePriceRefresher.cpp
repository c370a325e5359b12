// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsagePriceRefresher.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// The vendor's own pricing page: a downloaded price that cites it replaces a built-in time-of-day price.
constexpr const char* vendorPricingDomain = "deepseek.com";

// The result points into one of the two arguments, so it must not outlive them. Days are compared
// as text, which follows the calendar because they are written YYYY-MM-DD: a cached 2025-03-02
// beats a built-in 2025-03-01. On the same day the built-in table wins.
const UsagePriceTable* newer(const std::optional<UsagePriceTable>& cached,
                             const std::optional<UsagePriceTable>& bundled) {
    if (!bundled)
        return cached ? &*cached : nullptr;
    if (!cached)
        return &*bundled;
    return bundled->pricesAsOf < cached->pricesAsOf ? &*cached : &*bundled;
}

// The list quotes a price per token and the table a price per million, so 0.000003 becomes 3. A
// missing, non-numeric, negative or non-finite value gives nothing, which later means an unknown
// price and not a free one.
std::optional<double> rate(const Json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number())
        return std::nullopt;
    double value = found->get<double>();
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    return value * 1'000'000.0;
}

// Empty pieces are dropped: "a//b/" gives "a" and "b", and a key made only of slashes gives an
// empty list.
std::vector<std::string> keyParts(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= key.size()) {
        auto slash = key.find('/', at);
        auto end = slash == std::string_view::npos ? key.size() : slash;
        if (end > at)
            parts.emplace_back(key.substr(at, end - at));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    return parts;
}

} // namespace

UsagePriceRefresher::UsagePriceRefresher(std::shared_ptr<const UsagePriceFetching> fetcher,
                                         std::optional<UsagePriceTable> bundled,
                                         std::optional<std::filesystem::path> cacheURL,
                                         domain::AppCalendar calendar, std::function<Date()> now,
                                         OnTable onTable)
    : fetcher_(std::move(fetcher))
    , bundled_(std::move(bundled))
    , cacheURL_(std::move(cacheURL))
    , calendar_(std::move(calendar))
    , now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); })
    , onTable_(std::move(onTable)) {}

std::optional<std::filesystem::path> UsagePriceRefresher::defaultCacheURL() {
    auto folders = domain::FileLocationGuard::urls(domain::SearchPathDirectory::applicationSupport);
    if (folders.empty())
        return std::nullopt;
    return folders.front() / "Zentrova" / "model-prices-cache.json";
}

// The day is the one in the calendar's time zone, so 23:30 UTC already counts as the next day two
// hours further east.
std::string UsagePriceRefresher::localDay(Date date, const domain::AppCalendar& calendar) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    auto day = platform::text::ZoneCalendar::gregorianDay(ms, calendar.timeZoneID);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
    return buffer;
}

std::optional<UsagePriceTable::Cached> UsagePriceRefresher::readCache() const {
    if (!cacheURL_)
        return std::nullopt;
    try {
        auto bytes = platform::Files::read(*cacheURL_);
        if (!bytes)
            return std::nullopt;
        return UsagePriceTable::parseCache(*bytes);
    } catch (const std::exception&) {
        // A cache that fails to load is treated as no cache, so the next refresh downloads again.
        return std::nullopt;
    }
}

std::optional<UsagePriceTable> UsagePriceRefresher::cachedOrBundled() const {
    auto cached = readCache();
    std::optional<UsagePriceTable> table = cached ? std::optional(cached->table) : std::nullopt;
    if (const UsagePriceTable* chosen = newer(table, bundled_))
        return *chosen;
    return std::nullopt;
}

platform::Async<std::shared_ptr<const UsagePriceTable>>
UsagePriceRefresher::refreshIfNeeded(std::shared_ptr<UsagePriceStore> store) const {
    // The coroutine uses its members again after the download, so the refresher must outlive the
    // returned task; the store is held by value and stays alive by itself. The clock is read once,
    // before the download, so a refresh that crosses midnight is filed under the day it began.
    const Date t = now_();
    if (auto cached = readCache(); cached && calendar_.isSameDay(cached->fetchedAt, t)) {
        // newer() returns an address inside its argument, so the copy needs a name of its own:
        // comparing addresses below tells which table won. The result cannot be null here because
        // the cached table is present.
        std::optional<UsagePriceTable> cachedTable = cached->table;
        const UsagePriceTable* chosen = newer(cachedTable, bundled_);
        // The built-in table is filed as built-in prices, never under the download's name.
        auto source = chosen == &*cachedTable ? db::PriceModelSource::litellm : db::PriceModelSource::builtin;
        UsagePriceTable table = *chosen;
        store->replace(table);
        if (onTable_)
            onTable_(table, source, t);
        co_return store->table();
    }
    std::string body;
    try {
        body = co_await fetcher_->fetchLiteLLM();
    } catch (const std::exception&) {
        co_return store->table();
    }
    // Cancellation is checked between the download and the first change to the store, so a
    // cancelled refresh publishes and caches nothing.
    bool cancelled = false;
    try {
        co_await platform::throwIfCancelled();
    } catch (const platform::CancellationError&) {
        cancelled = true;
    }
    if (cancelled)
        co_return store->table();
    auto fetched = models(body);
    // A list without one usable price counts as a failed download and leaves the current table
    // alone.
    if (!fetched || fetched->empty())
        co_return store->table();
    // The merge starts from the built-in table and not from the last cache, so a name that has
    // left the download does not linger unless it is built in.
    auto table = merged(bundled_, *fetched, localDay(t, calendar_));
    store->replace(table);
    if (cacheURL_)
        table.writeCache(*cacheURL_, t, std::string(cacheSource));
    if (onTable_)
        onTable_(table, db::PriceModelSource::litellm, t);
    co_return store->table();
}

// Works in two passes: the first notes the provider of each bare name, the second scores every
// route to a name and keeps the best one. The first pass has to finish beforehand, because a route
// may sort ahead of the bare key it is judged against.
std::optional<std::vector<UsageModelPrice>> UsagePriceRefresher::models(std::string_view liteLLM) {
    auto parsed = json::tryParse(liteLLM);
    if (!parsed || !parsed->is_object() || parsed->empty())
        return std::nullopt;
    // nlohmann's object keeps its keys sorted, so this walk is in ascending key order.
    // A name's first party is the provider of its bare key; another provider's route to the same model
    // (a reseller, a region) never replaces it.
    std::map<std::string, std::string> firstParty;
    for (const auto& [key, entry] : parsed->items()) {
        if (key == "sample_spec" || !entry.is_object() || keyParts(key).size() != 1)
            continue;
        if (auto provider = json::tolerantString(entry, "litellm_provider"))
            firstParty.try_emplace(UsagePriceTable::normalized(key), platform::text::lowercased(*provider));
    }
    struct Kept {
        int score;
        std::string key;
        UsageModelPrice price;
    };
    std::map<std::string, Kept> kept;
    for (const auto& [key, entry] : parsed->items()) {
        if (key == "sample_spec" || !entry.is_object())
            continue;
        TokenRates rates{rate(entry, "input_cost_per_token"), rate(entry, "output_cost_per_token"),
                         rate(entry, "cache_read_input_token_cost"),
                         rate(entry, "cache_creation_input_token_cost")};
        // Cache rates alone are not enough to keep an entry.
        if (!rates.input && !rates.output)
            continue;
        std::string name = UsagePriceTable::normalized(key);
        if (name.empty())
            continue;
        std::optional<std::string> provider;
        if (auto text = json::tolerantString(entry, "litellm_provider"))
            provider = platform::text::lowercased(*text);
        auto parts = keyParts(key);
        auto party = firstParty.find(name);
        // If the bare key "m" belongs to provider "a", then "a/m" scores 3, "m" scores 2, "b/m"
        // from provider "b" scores 1 and a deeper path such as "b/eu/m" scores 0. Without a bare
        // key that names a provider, "b/m" scores 3 as well.
        int score = 0;
        if (parts.empty())
            score = provider ? 0 : 3;
        else if (parts.size() == 1)
            score = 2;
        else if (parts.size() == 2 && provider && platform::text::lowercased(parts.front()) == *provider)
            score = party == firstParty.end() || party->second == *provider ? 3 : 1;
        UsageModelPrice price;
        price.match = {name};
        price.vendor = provider;
        price.source = json::tolerantString(entry, "source");
        price.standard = rates;
        TokenRates longRates{rate(entry, "input_cost_per_token_above_200k_tokens"),
                             rate(entry, "output_cost_per_token_above_200k_tokens"),
                             rate(entry, "cache_read_input_token_cost_above_200k_tokens"),
                             rate(entry, "cache_creation_input_token_cost_above_200k_tokens")};
        // Left unset when no long-context rate is listed, so a set value holds at least one rate.
        if (longRates != TokenRates{})
            price.above200k = longRates;
        // Only a strictly higher score replaces a kept entry, so among equals the first key in
        // ascending order stays.
        auto found = kept.find(name);
        if (found == kept.end() || score > found->second.score)
            kept[name] = Kept{score, key, std::move(price)};
    }
    std::vector<std::pair<std::string, UsageModelPrice>> ordered;
    for (auto& [name, candidate] : kept)
        ordered.emplace_back(candidate.key, std::move(candidate.price));
    // The map is ordered by model name, so the original keys are sorted again: "a/z" comes before
    // "b/c" although the name "z" follows "c".
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsageModelPrice> out;
    for (auto& [key, price] : ordered)
        out.push_back(std::move(price));
    return out;
}

UsagePriceTable UsagePriceRefresher::merged(const std::optional<UsagePriceTable>& bundled,
                                            const std::vector<UsageModelPrice>& fetched,
                                            const std::string& asOf) {
    std::map<std::string, UsageModelPrice> byKey;
    // Remembers where each name first appeared while the map holds its latest price, so a replaced
    // built-in price keeps its position.
    std::vector<std::string> order;
    if (bundled)
        for (const auto& price : bundled->models) {
            if (price.match.empty())
                continue;
            // Only the first match name serves as the key. A download for another alias of a
            // built-in model is therefore appended as a separate price, and a lookup, which goes
            // in order, still finds the built-in one first.
            auto key = UsagePriceTable::normalized(price.match.front());
            if (key.empty())
                continue;
            if (!byKey.count(key))
                order.push_back(key);
            byKey[key] = price;
        }
    for (const auto& price : fetched) {
        if (price.match.empty())
            continue;
        auto key = UsagePriceTable::normalized(price.match.front());
        if (key.empty())
            continue;
        auto mapped = byKey.find(key);
        bool take = mapped == byKey.end() ||
                    (!mapped->second.peakRule && !mapped->second.peak && !mapped->second.offPeak) ||
                    (price.source && platform::text::lowercased(*price.source).find(vendorPricingDomain) !=
                                         std::string::npos);
        if (!take)
            continue;
        if (mapped == byKey.end())
            order.push_back(key);
        byKey[key] = price;
    }
    UsagePriceTable table;
    table.pricesAsOf = asOf;
    // The downloaded prices carry no such information, so it can only come from the built-in
    // table.
    if (bundled)
        table.ccusage = bundled->ccusage;
    for (const auto& key : order)
        table.models.push_back(byKey[key]);
    return table;
}

} // namespace zentrova::app
