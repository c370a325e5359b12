#pragma once
// The paths the computer discarded for a restore.

#include <string>
#include <vector>

namespace zentrova::kit {

struct GitRestoreResult {
    std::vector<std::string> restored;

    friend bool operator==(const GitRestoreResult&, const GitRestoreResult&) = default;
};

} // namespace zentrova::kit
