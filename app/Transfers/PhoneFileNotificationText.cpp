/*
 * Builds the title and body that announce received files. make first turns each file into a target
 * line, drops repeated lines and shortens the list, then words the text for one file or for
 * several. The overloads without a language use the resolved one and forward to the others.
 */
#include "app/Transfers/PhoneFileNotificationText.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Transfers/PhoneInboxScanner.hpp"

#include <algorithm>
#include <filesystem>

namespace zentrova::app {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

std::string PhoneFileNotificationText::target(const PhoneInboxFile& file) {
    return target(domain::ZVLanguage::resolved(), file);
}

std::string PhoneFileNotificationText::target(domain::ZVLanguage language, const PhoneInboxFile& file) {
    std::vector<std::string> parts;
    if (file.agentName)
        parts.push_back(*file.agentName);
    // Only the last path component is shown, so /home/me/shop gives "shop"; a file without a
    // project gets a placeholder, which keeps the line from being empty.
    if (file.projectPath)
        parts.push_back(std::filesystem::path(*file.projectPath).filename().string());
    else
        parts.push_back(AppResources::tr(language, "未关联项目"));
    if (file.sessionTag)
        parts.push_back(AppResources::tr(language, "会话 %@", {*file.sessionTag}));
    return joined(parts, " · ");
}

std::optional<std::pair<std::string, std::string>>
PhoneFileNotificationText::make(const std::vector<PhoneInboxFile>& files) {
    return make(domain::ZVLanguage::resolved(), files);
}

std::optional<std::pair<std::string, std::string>>
PhoneFileNotificationText::make(domain::ZVLanguage language, const std::vector<PhoneInboxFile>& files) {
    if (files.empty())
        return std::nullopt;
    std::vector<std::string> targets;
    // Keeps the first occurrence of each target in file order, so five files for one session name
    // that session once.
    for (const auto& file : files) {
        auto text = target(language, file);
        if (std::find(targets.begin(), targets.end(), text) == targets.end())
            targets.push_back(std::move(text));
    }
    // One or two targets are listed in full; from three on, the first two stand for the rest.
    const auto targetText =
        targets.size() < 3 ? joined(targets, "、")
                           : AppResources::tr(language, "%@ 等", {joined({targets[0], targets[1]}, "、")});
    if (files.size() == 1) {
        const auto& file = files.front();
        return std::pair{
            AppResources::tr(language, "手机发来一个文件"),
            AppResources::tr(language, "%@ · %@ · 发给 %@",
                             {file.displayName, PhoneInboxScanner::sizeText(file.size), targetText})};
    }
    std::vector<std::string> names;
    // At most three names are shown. Three files are thus listed completely, while four show three
    // names and the "等" wording below.
    for (std::size_t i = 0; i < files.size() && i < 3; ++i)
        names.push_back(files[i].displayName);
    // Widened to match the %lld in the title.
    const auto count = static_cast<std::int64_t>(files.size());
    auto body = files.size() <= 3
                    ? AppResources::tr(language, "%@ · 发给 %@", {joined(names, "、"), targetText})
                    : AppResources::tr(language, "%@ 等 · 发给 %@", {joined(names, "、"), targetText});
    return std::pair{AppResources::tr(language, "手机发来 %lld 个文件", {count}), std::move(body)};
}

} // namespace zentrova::app
