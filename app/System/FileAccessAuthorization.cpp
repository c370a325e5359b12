#include "app/System/FileAccessAuthorization.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

bool FileAccessAuthorization::openSettingsPane(const std::string&) {
    return false;
}

void FileAccessAuthorization::openFullDiskAccess(const std::string&) {
    openSettingsPane(fullDiskSettingsURL);
}

std::optional<std::int32_t> FileAccessAuthorization::requestAutomation(const std::string&) {
    return std::nullopt;
}

platform::Async<void> FileAccessAuthorization::requestTerminalAutomation() {
    // No terminal application is controlled this way here: the fallback is the pane, which does not exist.
    openSettingsPane(automationSettingsURL);
    co_return;
}

} // namespace zentrova::app
