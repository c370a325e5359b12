#pragma once
// What one inbox scan found.

#include "app/Transfers/PhoneInboxFile.hpp"
#include "app/Transfers/PhoneInboxProblem.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

struct PhoneInboxScanResult {
    /// Newest first, capped.
    std::vector<PhoneInboxFile> files;
    std::vector<PhoneInboxProblem> problems;
    /// Normalised project roots whose inbox folder could be listed, empty ones included, in scan order.
    std::vector<std::string> projectsWithInbox;
    /// Normalised roots skipped as temporary, in scan order.
    std::vector<std::string> skippedTemporary;
    friend bool operator==(const PhoneInboxScanResult&, const PhoneInboxScanResult&) = default;
};

} // namespace zentrova::app
