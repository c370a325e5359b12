#pragma once
// The inbox scanner's file system: lstat and readdir, EPERM and EACCES reported as denied.

#include "app/Transfers/InboxFileSystem.hpp"

namespace zentrova::app {

class LiveInboxFileSystem final : public InboxFileSystem {
public:
    InboxStat stat(const std::string& path) const override;
    /// Names in readdir's order (without "." and ".."); a name whose lstat fails is dropped.
    InboxListing list(const std::string& path) const override;
    /// EPERM or EACCES.
    static bool isPermissionError(int errorNumber);
};

} // namespace zentrova::app
