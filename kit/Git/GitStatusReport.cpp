/*
 * Derives totals and short texts from the reported file list, leaving sums and count texts to
 * GitStatusFormat and the labels to KitResources.
 */
#include "kit/Git/GitStatusReport.hpp"

#include "kit/Git/GitStatusFormat.hpp"
#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::int64_t GitStatusReport::added() const {
    return GitStatusFormat::sumAdded(files);
}

std::int64_t GitStatusReport::removed() const {
    return GitStatusFormat::sumRemoved(files);
}

std::string GitStatusReport::notice(domain::ZVLanguage language) const {
    return KitResources::tr(language, files.empty() ? "没有未提交的改动" : "未提交");
}

std::string GitStatusReport::summaryText(domain::ZVLanguage language) const {
    if (files.empty())
        return notice(language);
    // Two files with 12 lines added and 3 removed in total read "2 个文件 · +12 −3 · 未提交" in Chinese.
    return GitStatusFormat::fileCount(static_cast<std::int64_t>(files.size()), language) + " · " +
           GitStatusFormat::counts(added(), removed()) + " · " + KitResources::tr(language, "未提交");
}

} // namespace zentrova::kit
