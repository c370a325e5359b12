/*
 * Carries the earlier application's composer drafts from two JSON files and one defaults value
 * into draft rows through DraftStore. run passes apply to LegacyImport::runDeferred, which gathers
 * the raw bytes, backs them up and calls apply inside a database transaction. apply merges the two
 * files per session, settles each session's draft against the row already stored, and then handles
 * the new-task draft. The progress set is kept between runs, so a settled draft is skipped later,
 * while the number of unresolved sessions that apply returns decides whether the step stays open.
 */
#include "store/Import/LegacyDraftsImport.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/KXDB.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Json.hpp"
#include "store/Drafts/DraftStore.hpp"

#include <cmath>
#include <limits>
#include <map>

namespace zentrova::store {

using db::SQLiteValue;
using platform::Json;
namespace fs = std::filesystem;

namespace {

// One session's candidate text and the time that is weighed against the stored row; the time is 0
// when the source carries none.
struct MergedDraft {
    std::string text;
    std::int64_t updatedMs = 0;
};

// present separates two kinds of empty result: false means the source is absent or not binary
// data, true means bytes were there but did not parse. apply reports only the second kind as
// undecodable.
std::optional<Json> jsonOfData(const LegacyImport::Values& values, const std::string& key, bool& present) {
    present = false;
    auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    const auto* data = found->second.asData();
    if (!data)
        return std::nullopt;
    present = true;
    return platform::json::tryParse(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

/// The "drafts" member of the coordinator file: session id to text. Nothing when the form breaks.
std::optional<std::map<std::string, std::string>> coordinatorDrafts(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    auto drafts = json.find("drafts");
    if (drafts == json.end() || !drafts->is_object())
        return std::nullopt;
    std::map<std::string, std::string> result;
    for (const auto& [sessionID, text] : drafts->items()) {
        if (!text.is_string())
            return std::nullopt;
        result[sessionID] = text.get<std::string>();
    }
    return result;
}

// One malformed entry rejects the whole map, so apply lists the file as undecodable and goes on
// with the coordinator's drafts alone.
std::optional<std::map<std::string, MergedDraft>> sessionDrafts(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    std::map<std::string, MergedDraft> result;
    for (const auto& [sessionID, entry] : json.items()) {
        if (!entry.is_object())
            return std::nullopt;
        auto text = entry.find("text");
        auto updatedAt = entry.find("updatedAt");
        if (text == entry.end() || !text->is_string() || updatedAt == entry.end() || !updatedAt->is_number())
            return std::nullopt;
        // The file holds seconds while the rows hold milliseconds: an updatedAt of 12.5 becomes
        // 12500.
        result[sessionID] = {text->get<std::string>(),
                             LegacyImport::millisecondsFromSeconds(updatedAt->get<double>())};
    }
    return result;
}

// A missing member and one of another type give the same empty result, so callers pick their
// fallback with value_or.
std::optional<std::string> stringMember(const Json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

/// A member that reads as a Boolean: true or false, or the numbers 1 and 0.
std::optional<bool> booleanMember(const Json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number()) {
        // Reading the number as a double lets 1 and 1.0 both count as true; a value such as 2 or
        // 0.5 falls through to no value.
        const double value = found->get<double>();
        if (value == 1.0)
            return true;
        if (value == 0.0)
            return false;
    }
    return std::nullopt;
}

DraftStore::Fields newTaskFields(const Json& draft) {
    DraftStore::Fields fields;
    fields["agent_id"] = stringMember(draft, "agentID").value_or("");
    fields["permission"] = stringMember(draft, "permissionMode").value_or("default");
    // A missing prompt and an empty one are both saved as empty text, so this field is what keeps
    // the two apart.
    fields["prompt_is_nil"] = draft.contains("prompt") ? "0" : "1";
    const std::pair<const char*, const char*> optionalTexts[] = {{"machineID", "machine_id"},
                                                                 {"projectID", "project_id"},
                                                                 {"modelMode", "model"},
                                                                 {"effortLevel", "effort"}};
    // A member that is missing or not a string leaves its field out of the map instead of setting
    // it to an empty text.
    for (const auto& [member, field] : optionalTexts)
        if (auto value = stringMember(draft, member))
            fields[field] = *value;
    if (auto sandbox = booleanMember(draft, "sandboxOn"))
        fields["sandbox"] = *sandbox ? "1" : "0";
    return fields;
}

// Returns the number of sessions still to be placed; zero lets runDeferred mark the step done.
// Undecodable sources are reported but not counted, so they do not hold the step open.
std::int64_t apply(db::KXDB& database, const LegacyImport::Values& values, LegacyImport::Progress& progress,
                   const LegacyImport::Clock& now, LegacyDraftsImport::Report& report) {
    const DraftStore drafts(database, now);

    std::map<std::string, MergedDraft> merged;
    bool present = false;
    auto coordinator = jsonOfData(values, LegacyDraftsImport::coordinatorFile, present);
    if (present) {
        auto decoded = coordinator ? coordinatorDrafts(*coordinator) : std::nullopt;
        if (!decoded)
            report.undecodable.emplace_back(LegacyDraftsImport::coordinatorFile);
        else
            for (auto& [sessionID, text] : *decoded)
                merged[sessionID] = {std::move(text), 0};
    }
    auto session = jsonOfData(values, LegacyDraftsImport::sessionFile, present);
    if (present) {
        auto decoded = session ? sessionDrafts(*session) : std::nullopt;
        if (!decoded)
            report.undecodable.emplace_back(LegacyDraftsImport::sessionFile);
        else
            for (auto& [sessionID, draft] : *decoded)
                merged[sessionID] = std::move(draft);
    }

    for (const auto& [sessionID, draft] : merged) {
        const std::string key = "draft:" + sessionID;
        // Empty drafts are neither recorded as progress nor reported as unresolved.
        if (draft.text.empty() || progress.contains(key))
            continue;
        if (auto conversationID = drafts.conversationID(sessionID)) {
            auto row = database.queryOne("SELECT updated_ms, deleted_ms FROM draft WHERE conversation_id = ? "
                                         "AND scope = 'conversation' LIMIT 1",
                                         {SQLiteValue(*conversationID)});
            if (row) {
                bool cleared = false;
                try {
                    cleared = row->optionalInt64("deleted_ms").has_value();
                } catch (...) {
                    // A deletion time that cannot be read counts as not cleared; the update time below still
                    // decides.
                }
                // With a row updated at 2000, a draft from 1500 or 2000 is dropped and one from
                // 2500 goes on to be saved. Recording the key settles the dropped draft for later
                // runs as well.
                if (cleared || row->int64("updated_ms") >= draft.updatedMs) {
                    progress.insert(key);
                    continue;
                }
            }
        }
        try {
            auto conversationID = drafts.conversationID(sessionID);
            if (!conversationID) {
                // No progress key is set for an unknown session, so the next run tries this draft
                // again.
                report.unresolved.push_back(sessionID);
                continue;
            }
            // The count rises only when the store answers true, but the draft is settled either
            // way.
            if (drafts.saveConversationDraft(draft.text, {}, *conversationID, std::nullopt))
                ++report.conversationDrafts;
            progress.insert(key);
        } catch (const DraftStoreError&) {
            // Only this draft is held back when the store refuses it. Other exceptions leave apply
            // and end the transaction.
            report.unresolved.push_back(sessionID);
        }
    }

    auto newTask = jsonOfData(values, LegacyDraftsImport::newTaskKey, present);
    if (present) {
        // The defaults value stays in place while session drafts keep the step open, so each such
        // run meets it again; the key stops it from being imported or reported twice.
        const bool settled = progress.contains("newtask");
        if (!newTask || !newTask->is_object()) {
            if (!settled)
                report.undecodable.emplace_back(LegacyDraftsImport::newTaskKey);
        } else if (!settled) {
            // An active new-task draft is kept over the legacy one. The key is recorded in both
            // cases, so the old text does not come back on a later run after the user has cleared
            // the current draft.
            if (drafts.newTaskDraftPresence() != DraftPresence::active) {
                drafts.saveNewTaskDraft(stringMember(*newTask, "prompt").value_or(""),
                                        newTaskFields(*newTask), {}, std::nullopt);
                report.newTask = true;
            }
            progress.insert("newtask");
        }
    }
    return static_cast<std::int64_t>(report.unresolved.size());
}

} // namespace

LegacyImport::FileSources LegacyDraftsImport::defaultFiles() {
    // The names paired with the paths below are the keys under which the gathered bytes reach
    // apply.
    const auto base =
        domain::FileLocationGuard::applicationSupportForDefaults() / db::KXDBLocation::defaultAppFolder;
    return {{sessionFile, base / "SessionDrafts.json"}, {coordinatorFile, base / "Sync" / "Drafts.json"}};
}

std::pair<LegacyImport::Outcome, LegacyDraftsImport::Report>
LegacyDraftsImport::run(db::KXDB& database, const LegacyImport::FileSources& files,
                        platform::DefaultsStore& defaults, const std::optional<fs::path>& backupDirectory,
                        bool afterFullListSync, const std::string& launch, const LegacyImport::Clock& now) {
    Report report;
    auto outcome = LegacyImport::runDeferred(
        importName, {newTaskKey}, {}, files, database, defaults, backupDirectory, afterFullListSync, launch,
        LegacyImport::maxDeferredAttempts, now,
        [&](db::KXDB& db, const LegacyImport::Values& values, LegacyImport::Progress& progress) {
            // Starting afresh keeps the counts to this call of the callback. When runDeferred
            // returns without calling it, the caller gets the empty report.
            report = Report{};
            return apply(db, values, progress, now, report);
        });
    return {outcome, report};
}

} // namespace zentrova::store
