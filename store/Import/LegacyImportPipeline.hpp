#pragma once
// Runs the one-time import steps of the earlier application's data against the account database in
// a fixed order, once after the store opens and again after a full session-list sync, and reports
// one record per step. A failing step is logged and left for the next run; the pipeline never fails.

#include "platform/runtime/Async.hpp"
#include "store/Import/LegacyImport.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

struct LegacyImportPipeline {
    enum class Phase { storeOpen, afterFullListSync };

    struct Step {
        std::string name{};
        /// The failure's text when the step failed.
        std::optional<std::string> error{};
        /// Only the conversation-flags step skipped after a failed state document conversion.
        bool skipped = false;
        std::int64_t placed = 0;
        /// What the step reported; empty when it failed.
        std::string outcome{};
        /// How long the step ran.
        std::chrono::nanoseconds elapsed{};
        friend bool operator==(const Step&, const Step&) = default;
    };

    using Pause = std::function<void()>;

    /// The steps' records in execution order. Never throws.
    static std::vector<Step> run(Phase phase, db::KXDB& database, const std::string& deviceID,
                                 platform::DefaultsStore& defaults, const std::string& launch,
                                 const std::optional<std::filesystem::path>& backupDirectory,
                                 const std::filesystem::path& messageDirectory,
                                 const LegacyImport::FileSources& draftFiles, const Pause& pause,
                                 const LegacyImport::Clock& now);

    /// `run` on the pool for blocking work; `pause` and `now` must be callable from any thread, and the
    /// database and defaults must outlive the call.
    static platform::Async<std::vector<Step>>
    runInBackground(Phase phase, db::KXDB& database, std::string deviceID, platform::DefaultsStore& defaults,
                    std::string launch, std::optional<std::filesystem::path> backupDirectory,
                    std::filesystem::path messageDirectory, LegacyImport::FileSources draftFiles, Pause pause,
                    LegacyImport::Clock now);
};

} // namespace zentrova::store
