/*
 * Runs a single import step that merges two older preference documents into the database. The
 * framework hands the step body the stored values and a database; the body decodes each document
 * by itself, merges it with what the database holds and writes the result back. The two halves are
 * independent as far as decoding goes: a document that does not decode is named in the report and
 * the other is still handled, while a failing database call or an unreadable stored list ends the
 * whole step.
 */
#include "store/Import/LegacyVisibilityImport.hpp"

#include "kit/Prefs/HiddenList.hpp"
#include "kit/Prefs/HiddenListCodec.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"
#include "store/Visibility/VisibilityOverrideCodec.hpp"
#include "store/Visibility/VisibilityWriteThrough.hpp"

#include <exception>

namespace zentrova::store {

namespace {

// Null covers both an absent key and a value that is not data, so the caller skips either without
// naming it as undecodable. The pointer reaches into `values` and is good only while that map
// lives.
const platform::DefaultsValue::Data* dataOf(const LegacyImport::Values& values, std::string_view key) {
    const auto found = values.find(std::string(key));
    return found == values.end() ? nullptr : found->second.asData();
}

platform::ByteView viewOf(const platform::DefaultsValue::Data& data) {
    return {data.data(), data.size()};
}

} // namespace

std::pair<LegacyImport::Outcome, LegacyVisibilityImport::Report>
LegacyVisibilityImport::run(db::KXDB& database, platform::DefaultsStore& defaults,
                            const std::optional<std::filesystem::path>& backupDirectory,
                            const LegacyImport::Clock& now) {
    Report report;
    const std::vector<std::string> keys(sourceKeys.begin(), sourceKeys.end());
    auto outcome = LegacyImport::run(
        std::string(importName), keys, {}, {}, database, defaults, backupDirectory, now,
        [&](db::KXDB& db, const LegacyImport::Values& values) {
            // Clears the counts so that they describe this call of the body alone.
            report = {};
            if (const auto* bytes = dataOf(values, overridesKey)) {
                std::optional<VisibilityOverrideDocument> earlier;
                try {
                    earlier = VisibilityOverrideCodec::parse(platform::Bytes(bytes->begin(), bytes->end()));
                } catch (const std::exception&) {
                    report.undecodable.emplace_back(overridesKey);
                }
                if (earlier) {
                    const VisibilityOverrideDocument local(VisibilityWriteThrough::readOverrideRows(db), 1,
                                                           {}, {});
                    VisibilityWriteThrough::applyOverrides(local.merged(*earlier).rows, db);
                    // Counts what the earlier document held, not what the merge changed: 5 rows of
                    // which 3 are already stored still report 5.
                    report.overrideRows = static_cast<std::int64_t>(earlier->rows.size());
                }
            }
            if (const auto* bytes = dataOf(values, hiddenListKey)) {
                std::optional<kit::HiddenList> earlier;
                try {
                    earlier = kit::HiddenListCodec::parse(viewOf(*bytes));
                } catch (const std::exception&) {
                    report.undecodable.emplace_back(hiddenListKey);
                }
                if (earlier) {
                    const std::string key(kit::HiddenList::kvKey);
                    // A stored list that does not read fails the step: it is never overwritten.
                    const auto storedJSON = ConversationStateDocuments::loadJSON(key, db);
                    // With no stored list the earlier one is taken whole.
                    const auto merged =
                        storedJSON
                            ? kit::HiddenListCodec::parse(platform::bytesOf(*storedJSON)).merged(*earlier)
                            : *earlier;
                    ConversationStateDocuments::saveJSON(key, merged.json(), now(), db);
                    report.hiddenSessions = static_cast<std::int64_t>(earlier->activeSessionIDs().size());
                    report.hiddenFolders = static_cast<std::int64_t>(earlier->activeFolders().size());
                }
            }
        });
    return {std::move(outcome), std::move(report)};
}

} // namespace zentrova::store
