#pragma once
// Tells which files of a scan are newly arrived: never seen before and received within the recent
// window. The first scan it records is the baseline and reports nothing.

#include "app/Transfers/PhoneInboxFile.hpp"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct PhoneInboxChangeTracker {
    /// A file older than this at its first sighting is not new.
    std::chrono::duration<double> recentWindow{600.0};
    /// Paths of every file seen in earlier scans; it only grows.
    std::set<std::string> seen;
    bool baselineTaken = false;

    /// The new files in their given order; records every path.
    std::vector<PhoneInboxFile> newFiles(const std::vector<PhoneInboxFile>& files,
                                         std::chrono::system_clock::time_point now);
};

} // namespace zentrova::app
