/*
 * Each import step runs as a body handed to a Recorder, which times it, catches what it throws and
 * appends one record, so one step's failure does not stop the steps after it. The phase decides
 * the set: store opening adds the state document conversion and three one-time imports in front,
 * while a finished list sync adds a tombstone projection at the end. Conversation flags, notify,
 * drafts and message buckets belong to both phases, because items they could not place earlier may
 * find their target after the sync. The background variant runs the same sequence on a blocking
 * worker and hands back its records.
 */
#include "store/Import/LegacyImportPipeline.hpp"

#include "db/KXDB.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Import/LegacyApprovalRuleImport.hpp"
#include "store/Import/LegacyConversationFlagsImport.hpp"
#include "store/Import/LegacyDraftsImport.hpp"
#include "store/Import/LegacyMessageBucketImport.hpp"
#include "store/Import/LegacyNotifyImport.hpp"
#include "store/Import/LegacyVisibilityImport.hpp"
#include "store/Import/SessionTombstoneDB.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::store {

namespace fs = std::filesystem;
using Step = LegacyImportPipeline::Step;

namespace {

// The logger is built on first use and shared by later calls; C++ makes that initialization
// thread-safe.
const platform::Logger& logger() {
    static const platform::Logger instance(platform::logSubsystem, "legacy-import");
    return instance;
}

// Rethrows the stored exception to reach its type. It must not be null, since rethrowing a null
// pointer is undefined.
std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

/// Times each step, turns its failure into the record's error and measures what it placed.
struct Recorder {
    db::KXDB& database;
    std::vector<Step> steps{};

    // Pass a progress name only for a step that keeps progress rows; its count before and after
    // the body then gives the number placed. With 4 rows before and 7 after, the record says 3.
    bool step(const std::string& name, const std::optional<std::string>& progressName,
              const std::function<std::string()>& body) {
        const auto started = std::chrono::steady_clock::now();
        Step record{.name = name};
        const auto before = progressName ? LegacyImport::progressCount(*progressName, database) : 0;
        bool succeeded = true;
        try {
            record.outcome = body();
            // A count that shrank during the step would give a negative difference, so it is held
            // at 0.
            if (progressName)
                record.placed =
                    std::max<std::int64_t>(0, LegacyImport::progressCount(*progressName, database) - before);
            // An outcome text beginning with "imported" counts as at least one placed item, even
            // for a step without progress rows.
            if (record.outcome.rfind("imported", 0) == 0)
                record.placed = std::max<std::int64_t>(record.placed, 1);
        } catch (...) {
            // The body may already have set the outcome before the later count threw, so both
            // fields are reset to leave a failed record without results.
            succeeded = false;
            record.error = failureText(std::current_exception());
            record.outcome.clear();
            record.placed = 0;
            logger().error("import step " + name + " failed, retried next launch: " + *record.error);
        }
        record.elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        steps.push_back(std::move(record));
        return succeeded;
    }
};

} // namespace

std::vector<Step> LegacyImportPipeline::run(Phase phase, db::KXDB& database, const std::string& deviceID,
                                            platform::DefaultsStore& defaults, const std::string& launch,
                                            const std::optional<fs::path>& backupDirectory,
                                            const fs::path& messageDirectory,
                                            const LegacyImport::FileSources& draftFiles, const Pause& pause,
                                            const LegacyImport::Clock& now) {
    Recorder recorder{database};
    const bool afterSync = phase == Phase::afterFullListSync;
    // Shared by both phases; afterSync tells the import which of them is running.
    const auto flags = [&] {
        const auto [outcome, report] = LegacyConversationFlagsImport::run(
            database, deviceID, defaults, backupDirectory, afterSync, launch, now);
        return LegacyConversationFlagsImport::activityLine(outcome, report);
    };

    if (phase == Phase::storeOpen) {
        const bool stateConverted = recorder.step("conversation-state-doc", std::nullopt, [&] {
            ConversationStateDocuments::importPrevious(database);
            return std::string("ok");
        });
        recorder.step("tombstones", std::nullopt, [&] {
            return SessionTombstoneDB::importLegacy(database, defaults, backupDirectory, now).description();
        });
        recorder.step("visibility", std::nullopt, [&] {
            return LegacyVisibilityImport::run(database, defaults, backupDirectory, now).first.description();
        });
        recorder.step("approval-rules", std::nullopt, [&] {
            return LegacyApprovalRuleImport::run(database, defaults, backupDirectory, now)
                .first.description();
        });
        // The flags step depends on the converted state documents. When the conversion failed, a
        // record is added by hand, with no error and zero elapsed time, so the list still shows
        // the step.
        if (stateConverted)
            recorder.step("conversation-flags", LegacyConversationFlagsImport::importName, flags);
        else
            recorder.steps.push_back(Step{.name = "conversation-flags",
                                          .skipped = true,
                                          .outcome = "skipped: state document import failed"});
    } else {
        recorder.step("conversation-flags", LegacyConversationFlagsImport::importName, flags);
    }

    recorder.step("notify", std::string(LegacyNotifyImport::importName), [&] {
        return LegacyNotifyImport::run(database, defaults, backupDirectory, afterSync, launch, now)
            .first.description();
    });
    recorder.step("drafts", LegacyDraftsImport::importName, [&] {
        return LegacyDraftsImport::run(database, draftFiles, defaults, backupDirectory, afterSync, launch,
                                       now)
            .first.description();
    });
    // The message count is in the report, not in the outcome text, so it is carried out of the
    // body. It stays 0 if the import throws.
    std::int64_t messages = 0;
    recorder.step("message-buckets", std::nullopt, [&] {
        auto [outcome, report] =
            LegacyMessageBucketImport::run(database, messageDirectory, backupDirectory, afterSync, launch,
                                           LegacyImport::maxDeferredAttempts, pause, now);
        messages = report.messages;
        return outcome.description();
    });
    // Takes the larger number: an outcome of "imported" alone gives 1, and 250 messages raise it
    // to 250. A deferred run that stored 40 messages shows 40 as well.
    recorder.steps.back().placed = std::max(recorder.steps.back().placed, messages);

    // Runs last, after the other steps of this phase have written their data.
    if (afterSync) {
        std::int64_t projected = 0;
        recorder.step("tombstone-projection", std::nullopt, [&] {
            projected = SessionTombstoneDB::reprojectAll(database, now);
            return "placed " + std::to_string(projected);
        });
        // "placed 5" does not begin with "imported", so step() leaves the number at 0 and it is
        // set here, unless the step failed.
        if (!recorder.steps.back().error)
            recorder.steps.back().placed = projected;
    }
    // A member of a local object is not moved implicitly on return; without std::move the records
    // would be copied.
    return std::move(recorder.steps);
}

platform::Async<std::vector<Step>> LegacyImportPipeline::runInBackground(
    Phase phase, db::KXDB& database, std::string deviceID, platform::DefaultsStore& defaults,
    std::string launch, std::optional<fs::path> backupDirectory, fs::path messageDirectory,
    LegacyImport::FileSources draftFiles, Pause pause, LegacyImport::Clock now) {
    // The work captures by reference. The by-value parameters and this vector live in the
    // coroutine frame, which is why the strings, paths and callbacks are not taken as references.
    std::vector<Step> steps;
    std::function<void()> work = [&] {
        steps = run(phase, database, deviceID, defaults, launch, backupDirectory, messageDirectory,
                    draftFiles, pause, now);
    };
    co_await platform::Runtime::runBlocking(std::move(work));
    co_return steps;
}

} // namespace zentrova::store
