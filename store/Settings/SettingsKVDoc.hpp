#pragma once
// The account settings document ("zentrova.prefs.v1"): the values of all account-scope settings as
// one JSON object that travels between the user's devices, with its tolerant reader, its size limit
// and the rule by which an entry written on another device replaces the local one.

#include "store/Settings/SettingJSONValue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {

struct SettingsKVDoc {
    struct Entry {
        /// The value as JSON text, as the setting table keeps it.
        std::string valueJSON;
        std::int64_t updatedMs = 0;
        std::optional<std::string> originDeviceID;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::int64_t maxBytes = 65536;
    static constexpr std::int64_t schemaVersion = 1;

    std::map<std::string, Entry> settings;
    /// Top-level members other than "v" and "settings", written back unchanged.
    std::map<std::string, SettingJSONValue> extraTopLevel;

    /// The document's bytes: members sorted at every level, no white space, every "/" escaped. Throws
    /// SettingsKVDocError::tooLarge when longer than `maxBytes` (exactly the limit passes).
    std::string encoded(std::int64_t maxBytes) const;
    /// Never fails: unreadable input is the empty document, bad entries are skipped one by one.
    static SettingsKVDoc decode(const std::optional<std::string_view>& bytes);
    /// Whether the remote entry replaces the local one: the later write, then the larger origin.
    static bool remoteWins(const Entry& remote, const Entry& local);
    /// Takes the remote entries that win and the remote extra members this document lacks; the
    /// taken keys, sorted.
    std::vector<std::string> merge(const SettingsKVDoc& remote);

    /// Equal entries and equal extra members, as setting values compare.
    friend bool operator==(const SettingsKVDoc& a, const SettingsKVDoc& b);
};

} // namespace zentrova::store
