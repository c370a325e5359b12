/*
 * Builds the texts around uncommitted changes from file and line counts. Localized texts look
 * their Chinese key up through the kit's bundle or KitResources, and the longer ones nest the
 * shorter: the commit button holds the file count, the confirmation holds the discard detail. Line
 * totals come from one summing helper that clamps at the 64-bit limits.
 */
#include "kit/Git/GitStatusFormat.hpp"

#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Localization/KitResources.hpp"

#include <limits>

namespace zentrova::kit {

namespace {

using Language = domain::ZVLanguage;

std::string localized(std::string key, std::vector<TextArgument> arguments, Language language) {
    const auto bundle = KitResources::bundle();
    return domain::ZVLocalizer::string(domain::ZVLocalizationValue{std::move(key), std::move(arguments)},
                                       bundle.get(), language);
}

/// The counts come from another computer's reply: a sum that would leave the 64-bit range stays at
/// its end instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    using Limits = std::numeric_limits<std::int64_t>;
    // The test subtracts from the limit because adding first could overflow, which is undefined
    // for signed integers. With b = 5, an a above max − 5 gives max.
    if (b > 0 && a > Limits::max() - b)
        return Limits::max();
    if (b < 0 && a < Limits::min() - b)
        return Limits::min();
    return a + b;
}

// The member pointer picks the field, so the added and removed totals share one loop. An empty
// list gives 0.
template <typename Member>
std::int64_t sum(const std::vector<GitFileChange>& files, Member member) {
    std::int64_t total = 0;
    for (const auto& file : files)
        total = saturatingAdd(total, file.*member);
    return total;
}

} // namespace

std::string GitStatusFormat::fileCount(std::int64_t count, Language language) {
    return localized("%lld 个文件", {count}, language);
}

std::string GitStatusFormat::counts(std::int64_t added, std::int64_t removed) {
    return "+" + std::to_string(added) + " \u2212" + std::to_string(removed);
}

std::string GitStatusFormat::commitButtonTitle(std::int64_t count, Language language) {
    return localized("提交 %@", {fileCount(count, language)}, language);
}

std::string GitStatusFormat::discardDetail(std::int64_t added, std::int64_t removed, Language language) {
    std::vector<std::string> parts;
    // A count below 1 gives no part, so a negative count is left out just like 0.
    if (added >= 1)
        parts.push_back(localized("%lld 处新增", {added}, language));
    if (removed >= 1)
        parts.push_back(localized("%lld 处删除", {removed}, language));
    if (parts.empty())
        return KitResources::tr(language, "全部改动");
    std::string joined = parts.front();
    // With both counts present the localized "和 " joins them: 3 and 2 read "3 处新增和 2 处删除" in
    // Chinese. A single part stands alone.
    for (std::size_t i = 1; i < parts.size(); ++i)
        joined += KitResources::tr(language, "和 ") + parts[i];
    return joined;
}

std::string GitStatusFormat::discardConfirmation(const std::vector<GitFileChange>& files, Language language) {
    if (files.empty())
        return KitResources::tr(language, "将丢弃全部未提交改动，此操作无法恢复。");
    // A single file is named by its path; several are given as their number with the summed line
    // counts.
    if (files.size() == 1) {
        const auto& file = files.front();
        return localized("将丢弃 %@ 的 %@，此操作无法恢复。",
                         {file.path, discardDetail(file.added, file.removed, language)}, language);
    }
    return localized("将丢弃 %lld 个文件的 %@，此操作无法恢复。",
                     {static_cast<std::int64_t>(files.size()),
                      discardDetail(sumAdded(files), sumRemoved(files), language)},
                     language);
}

std::int64_t GitStatusFormat::sumAdded(const std::vector<GitFileChange>& files) {
    return sum(files, &GitFileChange::added);
}

std::int64_t GitStatusFormat::sumRemoved(const std::vector<GitFileChange>& files) {
    return sum(files, &GitFileChange::removed);
}

} // namespace zentrova::kit
