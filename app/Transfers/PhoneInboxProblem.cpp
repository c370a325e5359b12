/*
 * Turns a scan problem into a list identifier and into localized text for the user.
 */
#include "app/Transfers/PhoneInboxProblem.hpp"

#include "app/Localization/AppResources.hpp"

#include <filesystem>

namespace zentrova::app {

std::string PhoneInboxProblem::id() const {
    // The count is part of the identifier, so it changes when another folder joins the same
    // problem even if the first path stays.
    const std::string name = kind == Kind::notReadable ? "notReadable" : "protectedSkipped";
    return name + "-" + (paths.empty() ? std::string() : paths.front()) + "-" + std::to_string(paths.size());
}

std::string PhoneInboxProblem::message() const {
    return message(domain::ZVLanguage::resolved());
}

std::string PhoneInboxProblem::message(domain::ZVLanguage language) const {
    if (kind == Kind::protectedSkipped)
        return AppResources::tr(language,
                                "有 %lld 个项目在桌面、文稿、下载或 iCloud "
                                "云盘等受保护的文件夹里，授权文件访问后才会显示它们收到的文件。",
                                {static_cast<std::int64_t>(paths.size())});
    // Just the last path component is shown, "app" for "/home/a/app".
    std::string name = paths.empty() ? AppResources::tr(language, "项目")
                                     : std::filesystem::path(paths.front()).filename().string();
    // The root "/" has an empty file name, so the whole path is shown instead.
    if (name.empty() && !paths.empty())
        name = paths.front();
    // No system-wide file-access switch exists here: the folder's own permissions are what to fix.
    return AppResources::tr(language, "没有权限读取「%@」里的收件箱。请检查这个文件夹的权限后重试。", {name});
}

} // namespace zentrova::app
