/*
 * Moves the samples of a JSON quota history file into usage_window_sample rows for one machine.
 * run passes the file to LegacyImport::run, whose lambda gives the bytes to convert; that decodes
 * the whole file, filters and inserts sample by sample, and then trims the series it added to.
 * Structural errors reject the file as a whole, while values out of range cost only their own
 * sample.
 */
#include "store/Import/LegacyUsageQuotaHistoryImport.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/USRepository.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Prefs/StandardDefaults.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "platform/Json.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <system_error>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

// A missing or wrongly typed required member throws, and convert then treats the entire file as
// undecodable, not just this sample.
LegacyUsageQuotaHistoryImport::Sample decodeSample(const platform::Json& json) {
    platform::json::requireObject(json, "sample");
    LegacyUsageQuotaHistoryImport::Sample sample;
    sample.agentID = platform::json::requiredString(json, "agent");
    sample.windowID = platform::json::requiredString(json, "window");
    sample.usedPercent = platform::json::requiredDouble(json, "usedPercent");
    sample.windowMinutes = platform::json::optionalInt(json, "windowMinutes");
    sample.resetsAt = platform::json::optionalDouble(json, "resetsAt");
    sample.observedAt = platform::json::requiredDouble(json, "observedAt");
    sample.planType = platform::json::optionalString(json, "planType");
    sample.sourceKind = platform::json::optionalString(json, "sourceKind");
    return sample;
}

/// Truncated toward zero; nothing outside the signed 64-bit range (such a sample is skipped).
std::optional<std::int64_t> epochMs(double value) {
    const double truncated = std::trunc(value);
    // The upper bound is 2^63, one more than the largest signed 64-bit value, so it is excluded,
    // while -2^63 still fits. The check must precede the cast, which is undefined for values out
    // of range. 1500.9 gives 1500.
    if (!std::isfinite(truncated) || truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// Keeps the newest seriesLimit samples of one series, by observation time, and deletes the older
// ones.
void pruneSeries(db::KXDB& db, const std::string& machineID, const std::string& agentID,
                 const std::string& windowID) {
    const std::vector<SQLiteValue> series{SQLiteValue(machineID), SQLiteValue(agentID),
                                          SQLiteValue(windowID)};
    const auto count = db.scalarInt64("SELECT COUNT(*) FROM usage_window_sample"
                                      " WHERE machine_id = ? AND agent_id = ? AND window_id = ?",
                                      series);
    if (!count || *count <= LegacyUsageQuotaHistoryImport::seriesLimit)
        return;
    // The three series values are bound twice, for the outer DELETE and for its subquery, followed
    // by the limit: seven values in the order of the placeholders.
    auto values = series;
    values.insert(values.end(), series.begin(), series.end());
    values.emplace_back(LegacyUsageQuotaHistoryImport::seriesLimit);
    db.execute("DELETE FROM usage_window_sample WHERE machine_id = ? AND agent_id = ? AND window_id = ?"
               " AND observed_ms NOT IN (SELECT observed_ms FROM usage_window_sample"
               " WHERE machine_id = ? AND agent_id = ? AND window_id = ? ORDER BY observed_ms DESC LIMIT ?)",
               values);
}

LegacyUsageQuotaHistoryImport::Report convert(db::KXDB& db, const std::string& machineID,
                                              const platform::DefaultsValue::Data& bytes) {
    LegacyUsageQuotaHistoryImport::Report report;
    LegacyUsageQuotaHistoryImport::File file;
    try {
        file = LegacyUsageQuotaHistoryImport::File::decode(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const platform::JsonError&) {
        report.undecodable = true;
        return report;
    }
    // Another version is reported like broken JSON, before any row is written.
    if (file.version != 1) {
        report.undecodable = true;
        return report;
    }

    auto samples = db.us().usageWindowSamples();
    std::set<std::pair<std::string, std::string>> touched;
    for (const auto& sample : file.samples) {
        // The range test is written as a negation so that NaN, which fails both comparisons, is
        // skipped as well.
        if (!kit::UsageAgentID::isValid(sample.agentID) ||
            !(sample.usedPercent >= 0 && sample.usedPercent <= 100))
            continue;
        const auto observedMs = epochMs(sample.observedAt);
        // Tested after truncation, so 0.9 becomes 0 and is skipped, while 1.2 becomes 1 and is
        // kept.
        if (!observedMs || *observedMs < 1)
            continue;
        std::optional<std::int64_t> resetsMs;
        if (sample.resetsAt) {
            resetsMs = epochMs(*sample.resetsAt);
            // A missing reset time is fine and stays empty, but one that is present and does not
            // fit drops the sample.
            if (!resetsMs)
                continue;
        }
        // A sample already stored is left untouched and not counted. This also settles duplicates
        // within the file: the first one is inserted and later ones with the same agent, window
        // and millisecond find it here.
        if (samples.get(machineID, sample.agentID, sample.windowID, *observedMs))
            continue;
        samples.upsert(db::UsageWindowSample{machineID, sample.agentID, sample.windowID, *observedMs,
                                             sample.usedPercent, sample.windowMinutes, resetsMs,
                                             sample.planType, sample.sourceKind, 1});
        // Counted before pruning, so the number can exceed the rows that remain.
        ++report.imported;
        touched.emplace(sample.agentID, sample.windowID);
    }
    // Pruning waits until all samples are in, so each series is trimmed once whatever the order in
    // the file. Series that gained nothing are not touched.
    for (const auto& [agentID, windowID] : touched)
        pruneSeries(db, machineID, agentID, windowID);
    return report;
}

} // namespace

// Throws JsonError for broken JSON or a wrong shape. The version is only read here; convert
// decides whether it is accepted.
LegacyUsageQuotaHistoryImport::File LegacyUsageQuotaHistoryImport::File::decode(std::string_view text) {
    const auto json = platform::json::parse(text);
    platform::json::requireObject(json, "quota history");
    File file;
    file.version = platform::json::requiredInt(json, "version");
    const auto& samples = platform::json::requiredMember(json, "samples");
    if (!samples.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "samples", "not an array");
    for (const auto& sample : samples)
        file.samples.push_back(decodeSample(sample));
    return file;
}

std::filesystem::path LegacyUsageQuotaHistoryImport::defaultFile() {
    return domain::FileLocationGuard::applicationSupportForDefaults() / db::KXDBLocation::defaultAppFolder /
           std::string(fileSource);
}

std::pair<LegacyImport::Outcome, LegacyUsageQuotaHistoryImport::Report> LegacyUsageQuotaHistoryImport::run(
    db::KXDB& database, const std::string& machineID, const std::filesystem::path& file,
    const std::optional<std::filesystem::path>& backupDirectory, const LegacyImport::Clock& now) {
    Report report;
    if (machineID.empty()) {
        // Without the machine the samples belong to, importing would mark the step done and delete the
        // history unimported; it waits for a run that knows the machine.
        std::error_code error;
        // The error_code overload keeps a failed check from throwing; it then counts as no file,
        // giving 0 waiting items instead of 1.
        return {LegacyImport::Outcome::deferred(std::filesystem::exists(file, error) ? 1 : 0), report};
    }
    const std::string source(fileSource);
    auto outcome = LegacyImport::run(std::string(importName), {}, {}, {{source, file}}, database,
                                     kit::StandardDefaults::store(), backupDirectory, now,
                                     [&](db::KXDB& db, const LegacyImport::Values& values) {
                                         // Without file data the report stays empty, with nothing
                                         // imported and undecodable false.
                                         const auto found = values.find(source);
                                         if (found == values.end() || !found->second.asData())
                                             return;
                                         report = convert(db, machineID, *found->second.asData());
                                     });
    return {std::move(outcome), report};
}

} // namespace zentrova::store
