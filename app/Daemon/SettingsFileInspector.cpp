#include "app/Daemon/SettingsFileInspector.hpp"

#include "app/Daemon/SettingsRepairError.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/StrictJSON.hpp"

#include <algorithm>
#include <ctime>

namespace zentrova::app {

namespace fs = std::filesystem;

bool SettingsFileInspector::isValidObject(std::string_view bytes) {
    if (bytes.empty())
        return false;
    // The file is healthy when the daemon's reader takes it: bad UTF-8 is not repaired first, and
    // the reader's own limits (such as its nesting depth) apply as well as the strict grammar.
    if (!platform::StrictJSON(bytes).isSingleObject())
        return false;
    auto parsed = platform::json::tryParse(bytes);
    return parsed && parsed->is_object();
}

SettingsFileHealth SettingsFileInspector::inspect(const fs::path& homeURL) {
    fs::path file = homeURL / "settings.json";
    std::optional<std::string> text;
    bool readable = true;
    try {
        text = platform::Files::read(file);
    } catch (const std::exception&) {
        readable = false;
    }
    if (readable && !text)
        return SettingsFileHealth::ok();
    if (readable && isValidObject(*text))
        return SettingsFileHealth::ok();
    return SettingsFileHealth::damaged(DamagedSettingsFile{file, backups(homeURL)});
}

std::vector<fs::path> SettingsFileInspector::backups(const fs::path& homeURL) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(homeURL, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind("settings.corrupt.", 0) == 0)
            names.push_back(std::move(name));
    }
    if (error)
        return {};
    std::sort(names.begin(), names.end(), std::greater<>());
    std::vector<fs::path> out;
    for (const auto& name : names)
        out.push_back(homeURL / name);
    return out;
}

fs::path SettingsFileInspector::moveAside(const fs::path& homeURL, platform::Clock::WallTime now) {
    auto health = inspect(homeURL);
    if (health.kind == SettingsFileHealth::Kind::ok)
        throw SettingsRepairError(SettingsRepairError::Code::notDamaged);
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &tm);
    for (int n = 1;; ++n) {
        std::string name =
            "settings.damaged." + std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n)) + ".json";
        fs::path target = homeURL / name;
        std::error_code exists;
        if (fs::exists(target, exists))
            continue;
        try {
            platform::Files::renameNoReplace(health.damage.file, target);
            return target;
        } catch (const platform::FileError& e) {
            // Another file took the name meanwhile: try the next one.
            if (e.code == platform::FileError::Code::alreadyExists)
                continue;
            throw SettingsRepairError(SettingsRepairError::Code::moveFailed, e.what());
        }
    }
}

} // namespace zentrova::app
