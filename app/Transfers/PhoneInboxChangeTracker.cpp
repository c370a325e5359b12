#include "app/Transfers/PhoneInboxChangeTracker.hpp"

namespace zentrova::app {

std::vector<PhoneInboxFile> PhoneInboxChangeTracker::newFiles(const std::vector<PhoneInboxFile>& files,
                                                              std::chrono::system_clock::time_point now) {
    std::vector<PhoneInboxFile> fresh;
    if (baselineTaken) {
        for (const auto& file : files) {
            if (seen.contains(file.path))
                continue;
            // Undated files (the distant past) are never recent; the subtraction would overflow.
            if (file.receivedAt == std::chrono::system_clock::time_point::min())
                continue;
            // A file dated in the future counts as recent.
            const auto age = std::chrono::duration<double>(now - file.receivedAt);
            if (age <= recentWindow)
                fresh.push_back(file);
        }
    }
    baselineTaken = true;
    for (const auto& file : files)
        seen.insert(file.path);
    return fresh;
}

} // namespace zentrova::app
