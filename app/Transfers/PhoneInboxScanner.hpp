#pragma once
// Walks the project inboxes (".zentrova/inbox" inside each project root) and the fallback inbox
// folders once, two levels deep, and returns the received files newest first, what kept it from
// looking, the projects that have an inbox and the roots skipped as temporary. Keeps nothing between
// scans; blocking file-system work on the calling thread, never fails.

#include "app/Transfers/InboxFileSystem.hpp"
#include "app/Transfers/PhoneInboxScanResult.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class PhoneInboxScanner {
public:
    std::shared_ptr<const InboxFileSystem> fileSystem;
    /// The user's home folder; only the protected-folder test reads it.
    std::string home;
    std::size_t maxEntriesPerFolder = 300;
    std::size_t maxFiles = 100;
    /// The IANA zone in which receive stamps are read.
    std::string timeZone = "UTC";

    PhoneInboxScanResult scan(const std::vector<std::string>& projectRoots,
                              const std::vector<std::string>& fallbackRoots, bool includeProtected) const;

    /// The date of a name's "yyyyMMdd-HHmmss-" receive stamp in the zone; nothing without a stamp.
    static std::optional<std::chrono::system_clock::time_point> stampDate(std::string_view fileName,
                                                                          std::string_view timeZone);
    static std::string sizeText(std::int64_t bytes);
    /// Lexical normalisation of an absolute path; "" for a relative one.
    static std::string normalized(std::string_view path);
    /// The temporary folders, asked afresh at every call: the system's, /var/tmp and the process's
    /// temporary folder.
    static std::vector<std::string> temporaryRoots();
    static bool isTemporary(std::string_view path, const std::vector<std::string>& tempRoots);
    /// Desktop, Documents, Downloads and the cloud-drive folder of the home, and /Volumes.
    static bool isProtected(std::string_view path, std::string_view home);

private:
    void scanProject(const std::string& root, PhoneInboxScanResult& result) const;
    void scanFallback(const std::string& root, PhoneInboxScanResult& result) const;
    void walk(const std::string& folder, const std::vector<InboxEntry>& entries,
              const std::optional<std::string>& projectPath, PhoneInboxFile::Location location,
              PhoneInboxScanResult& result) const;
    PhoneInboxFile record(const std::string& folder, const InboxEntry& entry,
                          const std::optional<std::string>& projectPath,
                          const std::optional<std::string>& sessionTag,
                          PhoneInboxFile::Location location) const;
};

} // namespace zentrova::app
