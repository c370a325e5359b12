/*
 * Reads, writes and looks up model prices and turns token counts into amounts of money. The
 * built-in table and the cache share the decoding of models, and the cache form adds a fetch time;
 * both give nothing when the schema, the day or the structure is wrong. To price tokens, the model
 * name is reduced to its bare form, the first matching price is taken, and its standard or
 * time-of-day rates are applied to each of four token kinds. A missing count, or a missing rate
 * for tokens that were used, makes the whole cost unknown instead of too low.
 */
#include "app/Usage/UsagePriceTable.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// An absent or null member means that there are no such rates, while a value of another type is an
// error that rejects the whole table. Inside the object each rate may be missing on its own.
std::optional<TokenRates> decodeRates(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    json::requireObject(*found, key);
    return TokenRates{json::optionalDouble(*found, "input"), json::optionalDouble(*found, "output"),
                      json::optionalDouble(*found, "cacheRead"), json::optionalDouble(*found, "cacheWrite")};
}

// Unset rates are left out and not written as zero, because a zero rate means free and a missing
// one means unknown.
Json encodeRates(const TokenRates& rates) {
    Json out = Json::object();
    if (rates.input)
        out["input"] = *rates.input;
    if (rates.output)
        out["output"] = *rates.output;
    if (rates.cacheRead)
        out["cacheRead"] = *rates.cacheRead;
    if (rates.cacheWrite)
        out["cacheWrite"] = *rates.cacheWrite;
    return out;
}

std::optional<UsagePriceTable::CCUsageInfo> decodeInfo(const Json& object) {
    auto found = object.find("ccusage");
    if (found == object.end() || found->is_null())
        return std::nullopt;
    json::requireObject(*found, "ccusage");
    return UsagePriceTable::CCUsageInfo{json::optionalString(*found, "version"),
                                        json::optionalString(*found, "pricesAsOf")};
}

// One malformed model throws and so fails the whole table; a partly decoded list is never
// returned.
std::vector<UsageModelPrice> decodeModels(const Json& object) {
    const Json& models = json::requiredMember(object, "models");
    if (!models.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "models", "not an array");
    std::vector<UsageModelPrice> out;
    out.reserve(models.size());
    for (const auto& model : models)
        out.push_back(UsageModelPrice::decode(model));
    return out;
}

bool isSpaceOrNewline(char32_t c) {
    return platform::text::isWhiteSpace(c);
}

} // namespace

UsageModelPrice UsageModelPrice::decode(const Json& json) {
    json::requireObject(json, "model price");
    UsageModelPrice price;
    price.match = json::requiredStrings(json, "match");
    price.vendor = json::optionalString(json, "vendor");
    price.source = json::optionalString(json, "source");
    price.checkedOn = json::optionalString(json, "checkedOn");
    auto rule = json.find("peakRule");
    // The rule itself is optional, but once it is present both of its members are required.
    if (rule != json.end() && !rule->is_null()) {
        json::requireObject(*rule, "peakRule");
        UsagePeakRule peakRule;
        const Json& ranges = json::requiredMember(*rule, "utcHourRanges");
        if (!ranges.is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "utcHourRanges", "not an array");
        for (const auto& range : ranges) {
            if (!range.is_array())
                throw platform::JsonError(platform::JsonError::Code::wrongType, "utcHourRanges",
                                          "not an array");
            std::vector<std::int64_t> hours;
            for (const auto& hour : range) {
                // Checked before the conversion because a plain get would quietly turn 9.5 into 9.
                if (!json::isIntegral(hour))
                    throw platform::JsonError(platform::JsonError::Code::wrongType, "utcHourRanges",
                                              "not an integer");
                hours.push_back(hour.get<std::int64_t>());
            }
            peakRule.utcHourRanges.push_back(std::move(hours));
        }
        peakRule.weekdaysMondayToFriday = json::requiredBool(*rule, "weekdaysMondayToFriday");
        price.peakRule = std::move(peakRule);
    }
    price.offPeak = decodeRates(json, "offPeak");
    price.peak = decodeRates(json, "peak");
    price.standard = decodeRates(json, "standard");
    price.above200k = decodeRates(json, "above200k");
    return price;
}

// The member names mirror those that decode reads. A new field has to be added in both places, or
// it is lost when a price passes through the cache.
Json UsageModelPrice::encode() const {
    Json out = Json::object();
    out["match"] = match;
    if (vendor)
        out["vendor"] = *vendor;
    if (source)
        out["source"] = *source;
    if (checkedOn)
        out["checkedOn"] = *checkedOn;
    if (peakRule)
        out["peakRule"] = Json{{"utcHourRanges", peakRule->utcHourRanges},
                               {"weekdaysMondayToFriday", peakRule->weekdaysMondayToFriday}};
    if (offPeak)
        out["offPeak"] = encodeRates(*offPeak);
    if (peak)
        out["peak"] = encodeRates(*peak);
    if (standard)
        out["standard"] = encodeRates(*standard);
    if (above200k)
        out["above200k"] = encodeRates(*above200k);
    return out;
}

std::optional<UsagePriceTable> UsagePriceTable::parse(std::string_view bytes) {
    try {
        Json document = json::parse(bytes);
        json::requireObject(document, "price table");
        if (json::requiredInt(document, "schema") != 1)
            return std::nullopt;
        UsagePriceTable table;
        table.pricesAsOf = json::requiredString(document, "pricesAsOf");
        // Tables are later ranked by comparing this text, which follows the calendar only in the
        // fixed YYYY-MM-DD form.
        if (!isDay(table.pricesAsOf))
            return std::nullopt;
        table.ccusage = decodeInfo(document);
        table.models = decodeModels(document);
        return table;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

std::optional<UsagePriceTable::Cached> UsagePriceTable::parseCache(std::string_view bytes) {
    try {
        Json document = json::parse(bytes);
        json::requireObject(document, "price cache");
        if (json::requiredInt(document, "schema") != 1)
            return std::nullopt;
        Cached cached;
        cached.table.pricesAsOf = json::requiredString(document, "pricesAsOf");
        if (!isDay(cached.table.pricesAsOf))
            return std::nullopt;
        // Both members must be present as strings, but their values are not compared with
        // anything.
        json::requiredString(document, "currency");
        json::requiredString(document, "unit");
        cached.source = json::optionalString(document, "source");
        double fetchedMs = json::requiredDouble(document, "fetchedAt");
        // llround has no meaningful result for NaN or infinity, so those are turned away first.
        if (!std::isfinite(fetchedMs))
            return std::nullopt;
        // Kept to the microsecond, which a double of milliseconds carries exactly.
        cached.fetchedAt = Date(std::chrono::duration_cast<Date::duration>(
            std::chrono::microseconds(std::llround(fetchedMs * 1000.0))));
        cached.table.ccusage = decodeInfo(document);
        cached.table.models = decodeModels(document);
        return cached;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

// Keeps the last non-empty piece between slashes, then trims and lowercases it: "vendor/Model-X/"
// gives "model-x". Text made only of slashes is kept whole, and a blank last piece gives an empty
// string, which the refresher skips. Prices are stored and looked up under this form, so a change
// here affects both sides.
std::string UsagePriceTable::normalized(std::string_view model) {
    std::string_view last;
    bool found = false;
    std::size_t at = 0;
    while (at <= model.size()) {
        std::size_t slash = model.find('/', at);
        std::size_t end = slash == std::string_view::npos ? model.size() : slash;
        if (end > at) {
            last = model.substr(at, end - at);
            found = true;
        }
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    std::string_view kept = found ? last : model;
    return platform::text::lowercased(platform::text::trim(kept, isSpaceOrNewline));
}

std::optional<std::string> UsagePriceTable::toolPricesAsOf(const UsagePriceTable* table) {
    if (table == nullptr || !table->ccusage)
        return std::nullopt;
    return table->ccusage->pricesAsOf;
}

// Tests the shape and not the calendar: 2025-13-40 passes, 2025-1-5 does not. The length is tested
// first, which keeps the fixed positions within the text.
bool UsagePriceTable::isDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The first price in list order wins, so the order of models matters. Stored match names are
// lowercased but not cut at slashes, so they have to be bare names to be found. The pointer refers
// into models and is valid only while that vector is unchanged.
const UsageModelPrice* UsagePriceTable::entry(std::string_view model) const {
    std::string key = normalized(model);
    for (const auto& price : models)
        for (const auto& match : price.match)
            if (platform::text::lowercased(match) == key)
                return &price;
    return nullptr;
}

namespace {

// The pricing rule; `oneMessage` says the counts are one message's, so that long-context rates apply.
std::optional<double> priced(const UsagePriceTable& table, std::string_view model,
                             std::optional<UsagePriceTable::Date> at, bool oneMessage,
                             std::optional<std::int64_t> input, std::optional<std::int64_t> output,
                             std::optional<std::int64_t> cacheRead, std::optional<std::int64_t> cacheWrite) {
    const UsageModelPrice* price = table.entry(model);
    if (price == nullptr)
        return std::nullopt;
    const std::optional<TokenRates>* rates = &price->standard;
    const TokenRates* longRates = nullptr;
    // Standard rates take precedence over time-of-day rates, so the time is needed only when there
    // are none. Long-context rates are likewise used only together with standard rates.
    if (price->standard) {
        if (oneMessage && price->above200k)
            longRates = &*price->above200k;
    } else {
        if (!price->peakRule || !at)
            return std::nullopt;
        // A missing set is not replaced by the other one: a peak time without peak rates has no
        // known price.
        rates = price->peakRule->isPeak(*at) ? &price->peak : &price->offPeak;
        if (!*rates)
            return std::nullopt;
    }
    const TokenRates& chosen = **rates;
    // An empty set stands in when long-context rates do not apply, so that the rows below have
    // something to point at.
    const TokenRates none;
    const TokenRates& higher = longRates ? *longRates : none;
    const std::tuple<const std::optional<std::int64_t>*, const std::optional<double>*,
                     const std::optional<double>*>
        kinds[] = {{&input, &chosen.input, &higher.input},
                   {&output, &chosen.output, &higher.output},
                   {&cacheRead, &chosen.cacheRead, &higher.cacheRead},
                   {&cacheWrite, &chosen.cacheWrite, &higher.cacheWrite}};
    double total = 0;
    for (const auto& [count, rate, longRate] : kinds) {
        // Each kind needs a count, so a caller that knows a kind was not used has to pass 0 and
        // not leave it unset.
        if (!*count)
            return std::nullopt;
        // The excess is measured for each kind by itself and not for the message as a whole; the
        // clamp keeps a short count from giving a negative number.
        const std::int64_t past = std::max<std::int64_t>(0, **count - UsageModelPrice::longContextTokens);
        const auto part = UsagePriceTable::amount(**count, past, *rate, *longRate);
        if (!part)
            return std::nullopt;
        total += *part;
    }
    return total;
}

} // namespace

std::optional<double> UsagePriceTable::amount(std::int64_t tokens, std::int64_t longTokens,
                                              const std::optional<double>& rate,
                                              const std::optional<double>& longRate) {
    // Comes before the rate test so that a model without a cache rate, say, can still be priced
    // when no cache tokens were used.
    if (tokens == 0)
        return 0.0;
    if (!rate)
        return std::nullopt;
    // Without a long-context rate all tokens are charged at the base rate, even those past the
    // threshold.
    if (!longRate || longTokens <= 0)
        return static_cast<double>(tokens) * *rate / 1'000'000.0;
    // For 250,000 tokens with 50,000 of them long, a rate of 3 and a long rate of 6, this is
    // 200,000 at 3 per million, or 0.60, plus 50,000 at 6 per million, or 0.30: 0.90 in total.
    return static_cast<double>(tokens - longTokens) * *rate / 1'000'000.0 +
           static_cast<double>(longTokens) * *longRate / 1'000'000.0;
}

// Suits totals over several messages: a sum of 300,000 tokens does not show that one message was
// long, so long-context rates are left out.
std::optional<double> UsagePriceTable::cost(std::string_view model, std::optional<Date> at,
                                            std::optional<std::int64_t> input,
                                            std::optional<std::int64_t> output,
                                            std::optional<std::int64_t> cacheRead,
                                            std::optional<std::int64_t> cacheWrite) const {
    return priced(*this, model, at, false, input, output, cacheRead, cacheWrite);
}

// The counts must belong to one message, since a sum could pass the long-context threshold when no
// single message did.
std::optional<double> UsagePriceTable::messageCost(std::string_view model, std::optional<Date> at,
                                                   std::optional<std::int64_t> input,
                                                   std::optional<std::int64_t> output,
                                                   std::optional<std::int64_t> cacheRead,
                                                   std::optional<std::int64_t> cacheWrite) const {
    return priced(*this, model, at, true, input, output, cacheRead, cacheWrite);
}

// Apart from source and ccusage, the top-level members written here are all required by
// parseCache; without one of them the cache is refused and the list is downloaded again.
std::string UsagePriceTable::cacheBytes(Date fetchedAt, const std::optional<std::string>& source) const {
    Json out = Json::object();
    out["schema"] = 1;
    out["pricesAsOf"] = pricesAsOf;
    out["currency"] = "USD";
    out["unit"] = "per 1M tokens";
    if (source)
        out["source"] = *source;
    // Written as fractional milliseconds, so the part below a millisecond survives until
    // parseCache scales it to microseconds.
    out["fetchedAt"] = std::chrono::duration<double, std::milli>(fetchedAt.time_since_epoch()).count();
    if (ccusage) {
        Json info = Json::object();
        if (ccusage->version)
            info["version"] = *ccusage->version;
        if (ccusage->pricesAsOf)
            info["pricesAsOf"] = *ccusage->pricesAsOf;
        // Stored even when both fields are unset, so that a present but empty value is read back
        // as present.
        out["ccusage"] = std::move(info);
    }
    Json list = Json::array();
    for (const auto& model : models)
        list.push_back(model.encode());
    out["models"] = std::move(list);
    return json::writeCompact(out);
}

void UsagePriceTable::writeCache(const std::filesystem::path& file, Date fetchedAt,
                                 const std::optional<std::string>& source) const {
    std::string bytes;
    try {
        // The text is complete before the disk is touched, so a failure here leaves the previous
        // cache as it was.
        bytes = cacheBytes(fetchedAt, source);
    } catch (const std::exception&) {
        return;
    }
    try {
        platform::Files::createDirectories(file.parent_path());
    } catch (const std::exception&) {
        // The write below reports nothing either; a folder that cannot be made only means no cache.
    }
    platform::Files::removeStaleTemporaries(file.parent_path());
    try {
        platform::Files::writeAtomically(file, bytes);
    } catch (const std::exception&) {
        // The table in memory is current; a cache not written only means fetching it again at the next start.
    }
}

} // namespace zentrova::app
