#pragma once
// The uncommitted changes of a session's project as the computer reports them.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Git/GitFileChange.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct GitStatusReport {
    bool isRepository = false;
    std::optional<std::string> branch;
    std::vector<GitFileChange> files;

    /// The report of a project whose changes cannot be shown.
    static GitStatusReport unavailable() { return {}; }

    /// Line sums over the listed changes; a sum past the 64-bit range stays at its end.
    std::int64_t added() const;
    std::int64_t removed() const;
    bool isEmpty() const { return files.empty(); }
    std::size_t fileCount() const { return files.size(); }
    /// "未提交" when there are changes, else "没有未提交的改动".
    std::string notice(domain::ZVLanguage language = domain::ZVLanguage::resolved()) const;
    /// The file count, the line counts and "未提交", joined by " · "; the notice alone without changes.
    std::string summaryText(domain::ZVLanguage language = domain::ZVLanguage::resolved()) const;

    friend bool operator==(const GitStatusReport&, const GitStatusReport&) = default;
};

} // namespace zentrova::kit
