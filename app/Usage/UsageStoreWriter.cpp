/*
 * Turns a price table into integer micro-unit rows and swaps them in for the stored rows of the
 * same source. Models without a usable name or rate are dropped one by one before the database is
 * touched, so the transaction works only on rows already checked. The early exits return 0 and
 * leave the stored prices as they were.
 */
#include "app/Usage/UsageStoreWriter.hpp"

#include "app/Usage/UsagePriceTable.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/USRepository.hpp"
#include "kit/Usage/UsageText.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zentrova::app {

namespace {

// Half away from zero; nothing when the value has no 64-bit form.
std::optional<std::int64_t> roundedInteger(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return std::nullopt;
    // The cast is defined only inside the 64-bit range, which the checks above ensure; -2^63
    // itself still passes.
    return static_cast<std::int64_t>(rounded);
}

std::optional<std::int64_t> micros(const std::optional<double>& rate) {
    if (!rate || !std::isfinite(*rate) || *rate < 0)
        return std::nullopt;
    // A rate of 3.75 becomes 3750000. A huge rate can overflow to infinity here, which then comes
    // back as nothing.
    return roundedInteger(*rate * 1'000'000.0);
}

} // namespace

UsageStoreWriter UsageStoreWriter::live(const store::KXStoreProvider& provider, std::function<Date()> now) {
    if (!now)
        now = [] { return std::chrono::system_clock::now(); };
    return UsageStoreWriter{[&provider] { return provider.current(); }, std::move(now)};
}

std::int64_t UsageStoreWriter::writePrices(const UsagePriceTable& table, db::PriceModelSource source,
                                           Date fetchedAt) const {
    const auto kx = database ? database() : nullptr;
    if (!kx)
        return 0;
    const auto fetchedMs =
        roundedInteger(std::chrono::duration<double, std::milli>(fetchedAt.time_since_epoch()).count());
    if (!fetchedMs)
        return 0;
    std::vector<db::PriceModel> rows;
    for (const auto& price : table.models) {
        if (price.match.empty())
            continue;
        // The first match entry alone names the row; later entries are not tried when it yields no
        // name.
        const auto name = kit::UsageText::modelName(price.match.front());
        if (!name)
            continue;
        // Standard rates win; off-peak rates stand in only when the model has no standard ones.
        const auto& rates = price.standard ? price.standard : price.offPeak;
        if (!rates)
            continue;
        const auto input = micros(rates->input);
        const auto output = micros(rates->output);
        // A rate too large for the column is as unusable as a missing one.
        if (!input || !output)
            continue;
        db::PriceModel row;
        row.model = *name;
        row.provider = price.vendor;
        row.inputMicrosPerMtok = *input;
        row.outputMicrosPerMtok = *output;
        // Cache rates are optional: an unusable one is stored as empty and does not cost the model
        // its row.
        row.cacheReadMicrosPerMtok = micros(rates->cacheRead);
        row.cacheWriteMicrosPerMtok = micros(rates->cacheWrite);
        row.source = source;
        row.fetchedMs = fetchedMs;
        row.asOf = table.pricesAsOf;
        rows.push_back(std::move(row));
    }
    if (rows.empty())
        return 0;
    try {
        kx->transaction([&](db::KXDB& open) {
            // The delete matches this source only, and shares the transaction with the upserts so
            // that a failing one brings the old rows back.
            open.execute("DELETE FROM price_model WHERE source = ?",
                         {db::SQLiteValue(std::string(db::rawValue(source)))});
            const auto repository = open.us().priceModels();
            for (const auto& row : rows)
                repository.upsert(row);
        });
    } catch (const std::exception&) {
        return 0;
    }
    return static_cast<std::int64_t>(rows.size());
}

} // namespace zentrova::app
