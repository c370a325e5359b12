#pragma once
// The parameter texts of the git remote calls the phone sends to a session's computer ("gitStatus",
// "gitDiff", "gitCommit", "gitRestore"): compact JSON objects, always an object.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct GitOpsRequest {
    static std::string status();
    /// {"path": path}, the path as given (the caller tests it first).
    static std::string diff(std::string_view path);
    /// {"message": message}, with "paths" when `paths` is not empty. Throws `GitOpsError::unsafePaths`
    /// when paths were given and none is safe: a commit without a list takes every change.
    static std::string commit(std::string_view message, const std::vector<std::string>& paths);
    /// {"paths": the safe ones of `paths`}, an empty list (every change) only when none was given.
    /// Throws `GitOpsError::unsafePaths` when paths were given and none is safe, so a refused file
    /// never widens a discard to the whole project.
    static std::string restore(const std::vector<std::string>& paths);
};

} // namespace zentrova::kit
