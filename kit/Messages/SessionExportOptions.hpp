#pragma once
// What a user chose for an export: the range, whether tool steps and paths are hidden, the theme.

#include "kit/Messages/SessionExportRange.hpp"
#include "kit/Messages/SessionExportTheme.hpp"

namespace zentrova::kit {

struct SessionExportOptions {
    SessionExportRange range = SessionExportRange::all();
    bool hideToolSteps = false;
    /// Replace file-system paths by their last component.
    bool hidePaths = true;
    SessionExportTheme theme = SessionExportTheme::light;

    /// Everything, tool steps shown, paths hidden, light.
    static SessionExportOptions defaults() { return {}; }

    friend bool operator==(const SessionExportOptions&, const SessionExportOptions&) = default;
};

} // namespace zentrova::kit
