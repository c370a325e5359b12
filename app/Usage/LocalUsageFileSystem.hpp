#pragma once
// The usage file system over the real disk (POSIX reads at explicit offsets). Stateless; any thread.

#include "app/Usage/UsageFileSystem.hpp"

namespace zentrova::app {

class LocalUsageFileSystem final : public UsageFileSystem {
public:
    bool exists(const std::string& path) const override;
    std::vector<UsageFileEntry> list(const std::string& path) const override;
    std::optional<std::string> readHead(const std::string& path, std::int64_t maxBytes) const override;
    std::optional<std::string> readTail(const std::string& path, std::int64_t maxBytes) const override;
    std::optional<std::string> readRange(const std::string& path, std::int64_t offset,
                                         std::int64_t maxBytes) const override;
    /// `path` itself.
    std::optional<std::string> openablePath(const std::string& path) const override;
};

} // namespace zentrova::app
