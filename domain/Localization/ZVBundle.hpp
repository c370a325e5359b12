#pragma once
// A resource bundle on disk: a folder "<Name>.bundle" holding one folder per language
// ("zh-Hans.lproj", "en.lproj"), each with string tables "<Table>.json" (a JSON object from the
// Chinese text to its translation). Tables are read once, on first use.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::domain {

class ZVBundle : public std::enable_shared_from_this<ZVBundle> {
public:
    /// The name of the table used when none is named.
    static constexpr std::string_view defaultTable = "Localizable";

    /// Opens a folder as a bundle; nothing when it is not a folder.
    static std::shared_ptr<ZVBundle> open(const std::filesystem::path& directory);

    ZVBundle(const ZVBundle&) = delete;
    ZVBundle& operator=(const ZVBundle&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// "<name>.<type>" directly inside the bundle, when it exists.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;
    /// The table's entry for `key`; nothing when the table or the entry is missing. A table that is
    /// not a JSON object of strings is logged once and treated as empty (its valid entries are kept).
    std::optional<std::string> entry(std::string_view key, std::string_view table = defaultTable) const;

private:
    explicit ZVBundle(std::filesystem::path path);
    using Table = std::map<std::string, std::string, std::less<>>;
    const Table& table(std::string_view name) const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Table, std::less<>> tables_;
};

} // namespace zentrova::domain
