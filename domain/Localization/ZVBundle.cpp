/*
 * Serves strings from JSON tables in one folder. entry takes the mutex and asks table, which loads
 * a file on its first request and keeps the result for the life of the bundle. Failures are
 * logged, not thrown, and leave a table with whatever was read.
 */
#include "domain/Localization/ZVBundle.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"

namespace zentrova::domain {

namespace fs = std::filesystem;

namespace {

const platform::Logger& log() {
    static const platform::Logger logger(platform::logSubsystem, "localization");
    return logger;
}

} // namespace

ZVBundle::ZVBundle(fs::path path)
    : path_(std::move(path)) {}

std::shared_ptr<ZVBundle> ZVBundle::open(const fs::path& directory) {
    // The error_code overloads report a failed file check through the result instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        return nullptr;
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<ZVBundle>(new ZVBundle(directory));
}

std::optional<fs::path> ZVBundle::pathForResource(std::string_view name, std::string_view type) const {
    fs::path candidate = path_ / (std::string(name) + "." + std::string(type));
    std::error_code ec;
    if (!fs::exists(candidate, ec))
        return std::nullopt;
    return candidate;
}

// The caller must hold mutex_, because this may insert into tables_. The returned reference
// survives later insertions, as map nodes do not move.
const ZVBundle::Table& ZVBundle::table(std::string_view name) const {
    if (auto it = tables_.find(name); it != tables_.end())
        return it->second;
    Table entries;
    fs::path file = path_ / (std::string(name) + ".json");
    try {
        if (auto text = platform::Files::read(file)) {
            auto parsed = platform::json::parse(*text);
            if (!parsed.is_object())
                throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(name),
                                          "expected object");
            bool skipped = false;
            for (const auto& [key, value] : parsed.items()) {
                if (value.is_string())
                    entries.emplace(key, value.get<std::string>());
                else
                    skipped = true;
            }
            if (skipped)
                log().error("string table " + file.string() +
                            " has entries that are not strings; they are ignored");
        }
    } catch (const std::exception& e) {
        log().error("string table " + file.string() + " is unreadable: " + e.what());
    }
    // Missing and unreadable tables are stored as well, as empty ones, so the file is not read
    // again and its error is logged once; a file corrected on disk is not noticed by this bundle.
    return tables_.emplace(std::string(name), std::move(entries)).first->second;
}

std::optional<std::string> ZVBundle::entry(std::string_view key, std::string_view tableName) const {
    std::lock_guard lock(mutex_);
    const Table& t = table(tableName);
    auto it = t.find(key);
    if (it == t.end())
        return std::nullopt;
    // Returns a copy, so the caller needs no lock to use it.
    return it->second;
}

} // namespace zentrova::domain
