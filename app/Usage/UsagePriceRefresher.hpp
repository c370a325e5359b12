#pragma once
// Keeps the current price table fresh: at most once per local day it downloads the public price list,
// merges it over the built-in table, caches the result and publishes it to the price store; offline it
// keeps the table it has.

#include "app/Usage/UsagePriceFetching.hpp"
#include "app/Usage/UsagePriceStore.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "db/Models/PriceModelSource.hpp"
#include "domain/Localization/AppCalendar.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class UsagePriceRefresher {
public:
    using Date = std::chrono::system_clock::time_point;
    using OnTable = std::function<void(const UsagePriceTable&, db::PriceModelSource, Date)>;
    static constexpr const char* cacheSource = "LiteLLM model_prices_and_context_window.json";

    UsagePriceRefresher(std::shared_ptr<const UsagePriceFetching> fetcher,
                        std::optional<UsagePriceTable> bundled, std::optional<std::filesystem::path> cacheURL,
                        domain::AppCalendar calendar, std::function<Date()> now = {}, OnTable onTable = {});

    /// Application Support/Zentrova/model-prices-cache.json; nothing without that folder.
    static std::optional<std::filesystem::path> defaultCacheURL();
    /// The newer of the cached and the built-in table.
    std::optional<UsagePriceTable> cachedOrBundled() const;
    /// Downloads when the cache is not from today; returns the table the store holds afterwards.
    platform::Async<std::shared_ptr<const UsagePriceTable>>
    refreshIfNeeded(std::shared_ptr<UsagePriceStore> store) const;

    /// The list's entries as prices, one per model name, in key order; nothing for a list that is not
    /// a non-empty object.
    static std::optional<std::vector<UsageModelPrice>> models(std::string_view liteLLM);
    /// Built-in prices in their places, downloaded prices for other names after them; built-in
    /// time-of-day prices survive unless the download names the vendor's own pricing page.
    static UsagePriceTable merged(const std::optional<UsagePriceTable>& bundled,
                                  const std::vector<UsageModelPrice>& fetched, const std::string& asOf);
    static std::string localDay(Date date, const domain::AppCalendar& calendar);

private:
    std::optional<UsagePriceTable::Cached> readCache() const;

    std::shared_ptr<const UsagePriceFetching> fetcher_;
    std::optional<UsagePriceTable> bundled_;
    std::optional<std::filesystem::path> cacheURL_;
    domain::AppCalendar calendar_;
    std::function<Date()> now_;
    OnTable onTable_;
};

} // namespace zentrova::app
