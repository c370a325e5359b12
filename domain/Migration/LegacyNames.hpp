#pragma once
// The earlier product's other names (home directories, product words, the prefix of synced
// key-value documents) and the mapping between the earlier and the current document keys.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::domain {

struct LegacyNames {
    /// The earlier application folder name.
    static constexpr std::string_view appFolder = "Brightkeel";
    /// The previous home data directory in the user's home; the data-directory move takes it as its source.
    static constexpr std::string_view previousHomeDirectory = ".quorvane";
    /// A retired home directory of the daemon family.
    static constexpr std::string_view retiredHomeDirectory = ".pelto";
    /// The home directory of the earlier development tool.
    static constexpr std::string_view devToolHomeDirectory = ".brightkeel";
    /// Words by which the daemon lock recovery recognises a daemon of this family in a command line.
    static constexpr std::string_view previousProductWord = "quorvane";
    static constexpr std::string_view devToolWord = "brightkeel";
    /// The earlier and the current prefix of synced key-value documents.
    static constexpr std::string_view kvKeyPrefix = "brightkeel.";
    static constexpr std::string_view kvKeyPrefixNow = "zentrova.";
    /// The synced documents that exist under both prefixes.
    static const std::set<std::string, std::less<>>& kvDocumentNames();

    /// "brightkeel." + rest for a current key "zentrova." + rest whose rest is a document name or
    /// starts with "purge."; nothing otherwise.
    static std::optional<std::string> legacyKVKey(std::string_view current);
    /// The inverse of `legacyKVKey`.
    static std::optional<std::string> currentKVKey(std::string_view legacy);
};

} // namespace zentrova::domain
