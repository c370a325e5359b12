#pragma once
// The user's mirror choices as every engine sees them: whether mirroring is on and which project
// folders stay private. `isExcluded` is the one rule for comparing a session's folder with them.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct TerminalMirrorSettings {
    bool enabled = false;
    /// As the user chose them, in any form of the path.
    std::vector<std::string> excludedProjects;

    /// True when `path` is one of the excluded folders or lies under one. Entries that canonicalise to
    /// "/" or to nothing exclude nothing.
    bool isExcluded(std::string_view path) const;

    /// The form in which folders are compared: "." and ".." dropped, symbolic links resolved (a tail
    /// that does not exist is kept as written), lower-cased.
    static std::string canonical(std::string_view path);

    friend bool operator==(const TerminalMirrorSettings&, const TerminalMirrorSettings&) = default;
};

} // namespace zentrova::app
