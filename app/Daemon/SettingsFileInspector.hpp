#pragma once
// Judges the daemon's "settings.json" with the strict JSON check, lists the older backups beside it,
// and repairs a damaged file by moving it aside under a new name, so that a fresh one can be written.

#include "app/Daemon/SettingsFileHealth.hpp"
#include "platform/runtime/Clock.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct SettingsFileInspector {
    /// Exactly one JSON object surrounded by white space only, and one that the JSON reader takes (so
    /// invalid UTF-8 in a string makes it damaged).
    static bool isValidObject(std::string_view bytes);
    /// `ok` for a missing file; `damaged` for one that cannot be read or fails the check.
    static SettingsFileHealth inspect(const std::filesystem::path& homeURL);
    /// "settings.corrupt.*" in `homeURL`, names in descending order; empty when it cannot be listed.
    static std::vector<std::filesystem::path> backups(const std::filesystem::path& homeURL);
    /// Moves a damaged file to "settings.damaged.<stamp>[-n].json" and returns that path. Throws
    /// SettingsRepairError: notDamaged (nothing moved), moveFailed. Never replaces an existing file.
    static std::filesystem::path moveAside(const std::filesystem::path& homeURL,
                                           platform::Clock::WallTime now);
};

} // namespace zentrova::app
