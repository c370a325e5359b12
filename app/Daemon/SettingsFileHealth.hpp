#pragma once
// Whether the daemon's "settings.json" passes the strict check, and what is known about a damaged one.

#include <filesystem>
#include <vector>

namespace zentrova::app {

struct DamagedSettingsFile {
    /// The settings file that failed the check.
    std::filesystem::path file;
    /// "settings.corrupt.*" files in the home data directory, names descending.
    std::vector<std::filesystem::path> backups;
    friend bool operator==(const DamagedSettingsFile&, const DamagedSettingsFile&) = default;
};

struct SettingsFileHealth {
    enum class Kind { ok, damaged };
    Kind kind = Kind::ok;
    DamagedSettingsFile damage; ///< with `damaged`

    static SettingsFileHealth ok() { return {}; }
    static SettingsFileHealth damaged(DamagedSettingsFile file) { return {Kind::damaged, std::move(file)}; }
    friend bool operator==(const SettingsFileHealth&, const SettingsFileHealth&) = default;
};

} // namespace zentrova::app
