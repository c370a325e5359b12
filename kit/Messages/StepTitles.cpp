#include "kit/Messages/StepTitles.hpp"

#include "domain/Localization/Glossary.hpp"
#include "kit/Localization/KitResources.hpp"

#include <array>
#include <utility>

namespace zentrova::kit {

namespace {

/// The template "<fixed part>%@" with the argument, or with the localised noun when it is absent.
std::string withArgument(std::string_view format, std::optional<std::string_view> argument,
                         std::string_view noun) {
    const std::string value = argument ? std::string(*argument) : KitResources::tr(noun);
    return KitResources::tr(format, {value});
}

} // namespace

std::string StepTitles::askUser() {
    return KitResources::tr("向你提问");
}
std::string StepTitles::uploadFile() {
    return KitResources::tr("上传文件");
}
std::string StepTitles::updateTasks() {
    return KitResources::tr("更新任务列表");
}
std::string StepTitles::startSubtask() {
    return KitResources::tr("启动子任务");
}

std::string StepTitles::run(Argument command) {
    return withArgument("运行 %@", command, "命令");
}
std::string StepTitles::read(Argument path) {
    return withArgument("读取 %@", path, "文件");
}
std::string StepTitles::list(Argument name) {
    return withArgument("列出 %@", name, "目录");
}
std::string StepTitles::search(Argument pattern) {
    return withArgument("搜索 %@", pattern, "内容");
}
std::string StepTitles::find(Argument pattern) {
    return withArgument("查找 %@", pattern, "文件");
}
std::string StepTitles::open(Argument url) {
    return withArgument("打开 %@", url, "网页");
}
std::string StepTitles::searchWeb(Argument query) {
    return withArgument("搜索 %@", query, "网页");
}

std::string StepTitles::edit(Argument path) {
    if (!path)
        return KitResources::tr("修改文件");
    return KitResources::tr("修改 %@", {std::string(*path)});
}

std::string StepTitles::readFiles(std::int64_t count) {
    return KitResources::tr("读取 %lld 个文件", {count});
}

std::string StepTitles::call(std::string_view name) {
    return KitResources::tr("调用 %@", {std::string(name)});
}

std::optional<std::string> StepTitles::ownTool(std::string_view shortName, Argument path) {
    if (shortName == "send_to_phone")
        return withArgument("发送到手机 %@", path, "文件");
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> fixed = {{
        {"preview_to_phone", "预览到手机"},
        {"list_phone_files", "查看手机发来的文件"},
        {"share_local_port", "共享本机端口"},
        {"change_title", "修改标题"},
        {"remind_on_phone", "设置手机提醒"},
        {"list_reminders", "查看提醒"},
        {"cancel_reminder", "取消提醒"},
        {"notify_phone", "通知手机"},
        {"schedule_task", "安排定时任务"},
        {"list_schedules", "查看定时任务"},
        {"pause_schedule", "暂停定时任务"},
        {"delete_schedule", "删除定时任务"},
    }};
    for (const auto& [name, title] : fixed)
        if (name == shortName)
            return KitResources::tr(title);
    return std::nullopt;
}

std::set<std::string> StepTitles::genericSubagentForms() {
    std::set<std::string> forms = {"Task",       "Agent", "Start sub-task", domain::Glossary::subAgent(),
                                   "启动子任务", "子任务"};
    for (auto language : domain::ZVLanguage::allCases()) {
        forms.insert(KitResources::tr(language, "启动子任务"));
        forms.insert(KitResources::tr(language, "子任务"));
    }
    return forms;
}

} // namespace zentrova::kit
