#pragma once
// Reads the computer's replies to the git remote calls. Replies come from programs of several
// versions, so fields are read leniently (several key names, numbers and texts for flags and counts)
// and a field of the wrong kind counts as absent; only a reply that is no JSON object, reports a
// failure or says the project is no repository fails, with GitOpsError.

#include "kit/Git/GitCommitResult.hpp"
#include "kit/Git/GitDiffReport.hpp"
#include "kit/Git/GitRestoreResult.hpp"
#include "kit/Git/GitStatusReport.hpp"

#include <string_view>

namespace zentrova::kit {

struct GitOpsResponse {
    /// Empty reply bytes read as an empty object.
    static GitStatusReport status(std::string_view reply);
    static GitDiffReport diff(std::string_view reply);
    static GitCommitResult commit(std::string_view reply);
    static GitRestoreResult restore(std::string_view reply);
};

} // namespace zentrova::kit
