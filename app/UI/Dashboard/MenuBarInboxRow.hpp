#pragma once
// One received file as the send-files page draws it.

#include <optional>
#include <string>

namespace zentrova::app {

struct MenuBarInboxRow {
    /// The file's path.
    std::string id;
    std::string name;
    /// Size, age and project folder.
    std::string detail;
    /// Set when the project folder was not writable and the file went to the fallback inbox.
    std::optional<std::string> warning;
    std::string path;
    friend bool operator==(const MenuBarInboxRow&, const MenuBarInboxRow&) = default;
};

} // namespace zentrova::app
