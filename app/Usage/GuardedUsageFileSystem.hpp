#pragma once
// A usage file system that lets a call through only for a path that lies, really, under one of its
// roots and does not name a credential or settings file; every refusal is recorded for the hub. One
// guard serves one adapter or probe run and is shared by the copies of its environment.

#include "app/Usage/UsageFileSystem.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class GuardedUsageFileSystem final : public UsageFileSystem {
public:
    GuardedUsageFileSystem(std::shared_ptr<const UsageFileSystem> base, std::vector<std::string> roots);
    GuardedUsageFileSystem(const GuardedUsageFileSystem&) = delete;
    GuardedUsageFileSystem& operator=(const GuardedUsageFileSystem&) = delete;

    bool exists(const std::string& path) const override;
    std::vector<UsageFileEntry> list(const std::string& path) const override;
    std::optional<std::string> readHead(const std::string& path, std::int64_t maxBytes) const override;
    std::optional<std::string> readTail(const std::string& path, std::int64_t maxBytes) const override;
    std::optional<std::string> readRange(const std::string& path, std::int64_t offset,
                                         std::int64_t maxBytes) const override;
    /// The real location of an admitted path, which is what the caller may open.
    std::optional<std::string> openablePath(const std::string& path) const override;

    /// The refused paths as callers wrote them, in order, repeats kept.
    std::vector<std::string> denied() const;
    const std::vector<std::string>& roots() const { return roots_; }

    /// A leading "~" expanded to the home folder, "." and doubled separators removed, ".." folded,
    /// trailing separators dropped (a lone "/" stays).
    static std::string normalize(std::string_view path);
    /// "auth.json", ".credentials.json", "credentials.json", "access.key", "settings.json".
    static bool isDeniedName(std::string_view name);

private:
    enum class Verdict { admitted, refused, absent };
    struct Decision {
        Verdict verdict;
        std::string realPath;
    };
    Decision decide(const std::string& path) const;
    static bool inside(std::string_view path, const std::vector<std::string>& roots);

    std::shared_ptr<const UsageFileSystem> base_;
    std::vector<std::string> roots_;
    mutable std::mutex lock_;
    // The real location of each root once it exists; guarded by lock_.
    mutable std::vector<std::optional<std::string>> realRoots_;
    mutable std::vector<std::string> denied_;
};

} // namespace zentrova::app
