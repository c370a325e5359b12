#pragma once
// The daemon's report, in its log, that it found its settings file damaged.

#include <string_view>

namespace zentrova::app {

struct SettingsCorruptCopy {
    /// A last log line that contains this text says the daemon's settings file is damaged.
    static constexpr std::string_view cliMarker = "daemon settings file is damaged";
};

} // namespace zentrova::app
