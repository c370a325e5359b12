#pragma once
// Which paths the phone may send for the computer to diff, commit or discard: relative paths that
// stay inside the project and that git reads as plain paths.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct GitPathRules {
    /// False for a blank path, an absolute or home path, one that climbs out with "..", one with a
    /// backslash, one that git would read as pathspec magic (a leading ":", so ":/" is the repository
    /// root), and one that holds a NUL or a line break. Surrounding blanks are ignored for the test.
    static bool isSafeRelative(std::string_view path);
    /// The safe paths of `paths`, in order and unchanged, duplicates kept.
    static std::vector<std::string> safeRelativePaths(const std::vector<std::string>& paths);
};

} // namespace zentrova::kit
