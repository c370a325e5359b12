#pragma once
// The one-time import of the earlier application's composer drafts: the per-session drafts of its two
// draft files into the conversations' draft rows, and its new-task draft from the defaults. A session
// draft never replaces a draft row that is as new or newer, nor one the user cleared; drafts whose
// session the database does not know yet wait for a later run.

#include "store/Import/LegacyImport.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::store {

struct LegacyDraftsImport {
    static constexpr const char* importName = "drafts";
    static constexpr const char* newTaskKey = "zentrova.newTaskDraft";
    static constexpr const char* coordinatorFile = "Drafts.json";
    static constexpr const char* sessionFile = "SessionDrafts.json";

    struct Report {
        std::int64_t conversationDrafts = 0;
        bool newTask = false;
        std::vector<std::string> unresolved{};
        std::vector<std::string> undecodable{};
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// Throws database errors (nothing of the run is kept then) and the runner's backup errors.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, const LegacyImport::FileSources& files, platform::DefaultsStore& defaults,
        const std::optional<std::filesystem::path>& backupDirectory, bool afterFullListSync,
        const std::string& launch, const LegacyImport::Clock& now);

    /// "SessionDrafts.json" and "Drafts.json" where the earlier application kept them.
    static LegacyImport::FileSources defaultFiles();
};

} // namespace zentrova::store
