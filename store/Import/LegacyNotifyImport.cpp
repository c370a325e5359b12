/*
 * Converts the earlier rules document and preferences object into notification rows as one
 * deferred import step. run gives LegacyImport::runDeferred a lambda that receives the stored
 * values and a progress set; it places the rules through NotifyRuleStore first, then handles the
 * preferences row, and returns how many session rules still lack a conversation. The progress set
 * ties the parts together: the rule store consults and extends it, the unresolved list is read
 * back from it, and two preferences items decide whether the preferences are looked at again.
 * Decoding is lenient, so a bad member or document does not stop the rest.
 */
#include "store/Import/LegacyNotifyImport.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/NTRepository.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "kit/Notify/NotifyRules.hpp"
#include "platform/Json.hpp"
#include "store/Notify/NotifyRuleStore.hpp"

#include <algorithm>
#include <memory>

namespace zentrova::store {

namespace {

// Recorded when the preferences were written to the row or already equalled it.
constexpr std::string_view preferencesItem = "prefs";
// Recorded when the database already held other preferences; the stored row wins and is left as it
// was.
constexpr std::string_view preferencesDifferItem = "prefs-differs";
// Has to match the item names the rule store records for session rules: run looks up
// "rule:session:abc" to learn whether the rule of session "abc" was placed.
constexpr std::string_view sessionItemPrefix = "rule:session:";

std::optional<platform::Json> jsonOfData(const platform::DefaultsValue& value) {
    const auto* data = value.asData();
    if (!data)
        return std::nullopt;
    return platform::json::tryParse(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

/// Any JSON number or boolean: 0 and false are false.
std::optional<bool> truthValue(const platform::Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>();
    // A number that finiteNumber rejects gives nothing, so the caller keeps its default instead of
    // reading it as true.
    if (const auto number = found->is_number() ? platform::json::finiteNumber(*found) : std::nullopt)
        return *number != 0;
    return std::nullopt;
}

/// Any JSON number or boolean, truncated toward zero; true is 1.
std::optional<std::int64_t> integerValue(const platform::Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>() ? 1 : 0;
    if (found->is_number())
        return platform::json::truncatedNumber(*found);
    return std::nullopt;
}

// Agent rules sit one level deeper than the other two kinds, so their inner sizes are summed: 2
// machines, 1 session and agent maps holding 2 and 1 entries give 6.
std::int64_t ruleEntries(const kit::NotifyRules& rules) {
    auto count = static_cast<std::int64_t>(rules.machines.size() + rules.sessions.size());
    for (const auto& entry : rules.agents)
        count += static_cast<std::int64_t>(entry.second.size());
    return count;
}

} // namespace

NotifyPreferences LegacyNotifyImport::preferences(const platform::Json& object) {
    auto prefs = NotifyPreferences::defaults(domain::AppCalendar::current().timeZoneID);
    const auto setBool = [&](std::string_view key, bool& field) {
        if (const auto value = truthValue(object, key))
            field = *value;
    };
    // A fraction loses its decimals and a boolean passes as a number, so 22.9 becomes 22 and true
    // becomes 1; the range is not checked.
    const auto setInteger = [&](std::string_view key, std::int64_t& field) {
        if (const auto value = integerValue(object, key))
            field = *value;
    };
    setBool("approvalAlerts", prefs.approvalAlerts);
    setBool("completionAlerts", prefs.completionAlerts);
    setBool("errorAlerts", prefs.errorAlerts);
    setBool("offlineAlerts", prefs.offlineAlerts);
    setBool("fileAlerts", prefs.fileAlerts);
    setBool("subagentDoneAlerts", prefs.subagentDoneAlerts);
    setBool("idleAlerts", prefs.idleAlerts);
    setInteger("idleAlertMinutes", prefs.idleAlertMinutes);
    setBool("marketingEnabled", prefs.marketingEnabled);
    setBool("quietHoursEnabled", prefs.quietHoursEnabled);
    // An empty zone name counts as missing, which leaves the system's zone from the defaults in
    // place.
    if (auto zone = platform::json::tolerantString(object, "quietHoursTimeZoneIdentifier");
        zone && !zone->empty())
        prefs.quietHoursTimeZone = std::move(*zone);
    setInteger("quietHoursStartHour", prefs.quietHoursStartHour);
    setInteger("quietHoursEndHour", prefs.quietHoursEndHour);
    setBool("quietHoursApprovalException", prefs.quietHoursApprovalException);
    return prefs;
}

// Asks for the "prefs" item alone, so the answer stays false when the row was found to differ,
// because the earlier values then exist only in the old object.
bool LegacyNotifyImport::columnsMayBeStripped(db::KXDB& database) {
    return LegacyImport::hasProgress(std::string(importName), std::string(preferencesItem), database);
}

std::pair<LegacyImport::Outcome, LegacyNotifyImport::Report>
LegacyNotifyImport::run(db::KXDB& database, platform::DefaultsStore& defaults,
                        const std::optional<std::filesystem::path>& backupDirectory, bool afterFullListSync,
                        const std::string& launch, const LegacyImport::Clock& now) {
    Report report;
    const std::string rules(rulesKey), dirty(dirtyKey), settings(settingsKey);
    auto apply = [&](db::KXDB& db, const LegacyImport::Values& values, LegacyImport::Progress& progress) {
        // The report lives outside the lambda, so it is cleared here to keep a further call from
        // adding to the lists of the one before.
        report = {};
        const std::int64_t t = now();

        std::int64_t unresolved = 0;
        if (const auto found = values.find(rules); found != values.end()) {
            std::optional<kit::NotifyRules> document;
            if (const auto json = jsonOfData(found->second)) {
                try {
                    document = kit::NotifyRules::decode(*json);
                } catch (const std::exception&) {
                    // A document that does not decode is reported undecodable below.
                }
            }
            if (!document) {
                report.undecodable.push_back(rules);
            } else {
                const auto flag = values.find(dirty);
                // A missing flag, or one that does not read as a boolean, counts as not dirty.
                const bool isDirty = flag != values.end() && flag->second.asBool() && *flag->second.asBool();
                // The store shares the framework's database for the length of this call only.
                NotifyRuleStore store(std::shared_ptr<db::KXDB>(&db, [](db::KXDB*) {}), now);
                // The callbacks give the store access to the progress set: it can ask whether an
                // item was already placed and record what it places now. The last one looks up a
                // session's conversation through the same store and database.
                store.importLegacy(
                    *document, t, isDirty, [&](const std::string& item) { return progress.contains(item); },
                    [&](const std::string& item) { progress.insert(item); },
                    [&](const std::string& sessionID) { return store.resolveConversationID(sessionID); });
                // Counts the whole document, including rules placed by an earlier attempt and
                // those still unresolved.
                report.rules = ruleEntries(*document);
                // Must come after importLegacy, since a session rule counts as unresolved exactly
                // when its item is still absent from the progress set.
                for (const auto& entry : document->sessions)
                    if (!progress.contains(std::string(sessionItemPrefix) + entry.first))
                        report.unresolvedSessionRules.push_back(entry.first);
                std::sort(report.unresolvedSessionRules.begin(), report.unresolvedSessionRules.end());
                unresolved = static_cast<std::int64_t>(report.unresolvedSessionRules.size());
            }
        }

        std::optional<platform::Json> settingsObject;
        // A value that is not data is passed over silently; data that is not a JSON object is
        // reported as undecodable.
        if (const auto found = values.find(settings); found != values.end() && found->second.asData()) {
            settingsObject = jsonOfData(found->second);
            if (!settingsObject || !settingsObject->is_object()) {
                // JSON that parses to something else, such as an array, must be dropped too, or
                // the block below would read it as preferences.
                settingsObject.reset();
                report.undecodable.push_back(settings);
            }
        }
        // Either item settles the matter for good, so preferences the user changes after the
        // import are not compared with the old object again.
        const bool settled = progress.contains(std::string(preferencesItem)) ||
                             progress.contains(std::string(preferencesDifferItem));
        if (settingsObject && !settled) {
            const auto prefs = preferences(*settingsObject);
            const auto stored = db.nt().notifyPref();
            if (!stored) {
                db::NotifyPref row;
                // The row's own bookkeeping is set after the copy. Unlike the rules, which take
                // their flag from the dirty key, imported preferences start as not dirty.
                prefs.copy(row);
                row.singleton = 1;
                row.rev = 0;
                row.dirty = false;
                row.updatedMs = t;
                db.nt().saveNotifyPref(row);
                report.preferencesImported = true;
                progress.insert(std::string(preferencesItem));
            } else if (NotifyPreferences::fromPref(*stored) == prefs) {
                // Equal preferences count as arrived for the progress, but preferencesImported
                // stays false because nothing was written.
                progress.insert(std::string(preferencesItem));
            } else {
                progress.insert(std::string(preferencesDifferItem));
            }
        }
        // Only session rules count as open work: with three of them and one known conversation the
        // result is 2. Unreadable documents and differing preferences add nothing.
        return unresolved;
    };
    // The settings key goes in a list apart from the rules and dirty keys because it is read and
    // backed up but never removed.
    auto outcome = LegacyImport::runDeferred(std::string(importName), {rules, dirty}, {settings}, {},
                                             database, defaults, backupDirectory, afterFullListSync, launch,
                                             LegacyImport::maxDeferredAttempts, now, apply);
    return {std::move(outcome), std::move(report)};
}

} // namespace zentrova::store
