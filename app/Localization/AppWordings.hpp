#pragma once
// Wordings of the application's texts that one key cannot carry in every language: a count of one
// where the language's plural differs ("Send 1 file", not "1 files"), and 开启 / 关闭 as a switch's
// state ("On", "Off") where the default table has them as what a button does ("Turn On", "Close").
// Each is a table of the application's bundle keyed like the default one; Chinese needs neither.

#include "domain/Localization/ZVLanguage.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::app {

struct AppWordings {
    static constexpr std::string_view oneTable = "One";
    static constexpr std::string_view stateTable = "State";

    /// `key`, a format with one "%lld", filled with `count`: for a count of one the language's
    /// wording in `oneTable` when it has one, else the default table's.
    static std::string counted(std::string_view key, std::int64_t count);
    static std::string counted(domain::ZVLanguage language, std::string_view key, std::int64_t count);
    /// 开启 or 关闭 as the state of a switch.
    static std::string switchState(bool on);
    static std::string switchState(domain::ZVLanguage language, bool on);
    /// The local time of day of `time` as the lines that say when something last ran show it,
    /// "HH:MM:SS" in every language.
    static std::string clockTime(std::chrono::system_clock::time_point time);
};

} // namespace zentrova::app
