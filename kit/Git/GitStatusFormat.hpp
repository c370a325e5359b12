#pragma once
// The texts shown around a project's uncommitted changes: counts, the commit button and the discard
// confirmation. Each takes the interface language unless one is given.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Git/GitFileChange.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct GitStatusFormat {
    using Language = domain::ZVLanguage;

    /// "%lld 个文件".
    static std::string fileCount(std::int64_t count, Language language = Language::resolved());
    /// "+12 −3" (a minus sign, not a hyphen); the same in every language.
    static std::string counts(std::int64_t added, std::int64_t removed);
    /// "提交 " and the file count.
    static std::string commitButtonTitle(std::int64_t count, Language language = Language::resolved());
    /// The added and removed line parts, or "全部改动" when both are 0.
    static std::string discardDetail(std::int64_t added, std::int64_t removed,
                                     Language language = Language::resolved());
    /// The warning before discarding `files` (all changes when the list is empty).
    static std::string discardConfirmation(const std::vector<GitFileChange>& files,
                                           Language language = Language::resolved());

    /// Line sums over changes; a sum past the 64-bit range stays at its end.
    static std::int64_t sumAdded(const std::vector<GitFileChange>& files);
    static std::int64_t sumRemoved(const std::vector<GitFileChange>& files);
};

} // namespace zentrova::kit
