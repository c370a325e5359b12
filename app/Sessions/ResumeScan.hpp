#pragma once
// Every command line of the machine for the reopen decision, or why it could not be listed.

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct ResumeScan {
    /// The command lines; absent when the scan is unavailable.
    std::optional<std::vector<std::string>> listed;
    /// "ps-failed" or "ps-empty" when unavailable.
    std::string unavailable;

    friend bool operator==(const ResumeScan&, const ResumeScan&) = default;
};

} // namespace zentrova::app
