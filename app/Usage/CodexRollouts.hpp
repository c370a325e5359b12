#pragma once
// Where the Codex agent keeps its rollouts: the Codex home (CODEX_HOME when it is a usable folder
// variable, else ~/.codex) and the recent rollout files of its archive and day folders, newest first.
// Shared by the Codex usage readers.

#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageFileEntry.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

struct CodexRollouts {
    CodexRollouts() = delete;

    static std::string codexHome(const AdapterEnvironment& env);
    /// "rollout-*.jsonl" files of archived_sessions and of the day folders sessions/yyyy/MM/dd of the
    /// last `days` local days, modified within `days` × 24 h of `now`; newest first, ties by path.
    static std::vector<UsageFileEntry> rolloutFiles(const AdapterEnvironment& env, int days);
};

} // namespace zentrova::app
