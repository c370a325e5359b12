/*
 * Turns an environment into a list of recent rollout files. The home folder is resolved first,
 * then the archive and one dated folder per day back from now are listed through the environment's
 * file system. Entries of all folders pass one filter on kind, name and age and are sorted as a
 * single list, so callers can take the newest files from its front.
 */
#include "app/Usage/CodexRollouts.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace zentrova::app {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string CodexRollouts::codexHome(const AdapterEnvironment& env) {
    if (auto configured = env.folderVariable("CODEX_HOME"))
        return *configured;
    return env.home + "/.codex";
}

std::vector<UsageFileEntry> CodexRollouts::rolloutFiles(const AdapterEnvironment& env, int days) {
    using namespace std::chrono;
    const auto home = codexHome(env);
    const auto cutoff = env.now - seconds(std::int64_t{86'400} * std::max(days, 0));
    std::vector<std::string> folders = {home + "/archived_sessions"};
    for (int offset = 0; offset < days; ++offset) {
        // A day the calendar cannot compute falls back to now, which may name the same folder
        // twice; the set of taken paths below keeps its files from being listed twice.
        const auto date = env.calendar.addingDays(-offset, env.now).value_or(env.now);
        const auto day = env.localDay(date); // "yyyy-MM-dd"
        int y = 1970, m = 1, d = 1;
        if (std::sscanf(day.c_str(), "%d-%d-%d", &y, &m, &d) != 3) {
            y = 1970;
            m = d = 1;
        }
        char path[32];
        std::snprintf(path, sizeof path, "/sessions/%04d/%02d/%02d", y, m, d);
        folders.push_back(home + path);
    }
    std::vector<UsageFileEntry> files;
    std::set<std::string> taken;
    for (const auto& folder : folders) {
        std::vector<UsageFileEntry> entries;
        try {
            entries = env.fileSystem->list(folder);
        } catch (const std::exception&) {
            // A folder that cannot be listed, such as a day without rollouts, is passed over so
            // that the others still count.
            continue;
        }
        // The insert stands last in the condition, so a path is marked as taken only once its
        // entry has passed the other tests.
        for (auto& entry : entries)
            if (!entry.isDirectory && startsWith(entry.name, "rollout-") && endsWith(entry.name, ".jsonl") &&
                entry.modified >= cutoff && taken.insert(entry.path).second)
                files.push_back(std::move(entry));
    }
    std::sort(files.begin(), files.end(), [](const UsageFileEntry& a, const UsageFileEntry& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.path < b.path;
    });
    return files;
}

} // namespace zentrova::app
