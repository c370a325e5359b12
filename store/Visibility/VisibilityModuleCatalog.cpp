/*
 * Holds the fixed table of interface modules and turns its rows into self-contained entries on
 * request. Every query walks the table and builds its entries through one helper, which looks the
 * label up at that moment, so results follow the current language and nothing is cached. The facts
 * start from the full entry list and add the answers of a data check the caller supplies.
 */
#include "store/Visibility/VisibilityModuleCatalog.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::store {

using db::ModuleDefKind;

namespace {

struct Row {
    const char* id;
    /// The label's text key; none for a label that is the same in every language.
    const char* key;
    const char* surfaces;
    ModuleDefKind kind;
    std::int64_t sortOrder;
    bool alwaysVisible;
};

// Results come out in table order and nothing sorts them by sortOrder, so a new row belongs where
// its number falls. Ids must stay unique, since the lookup by id stops at the first match.
constexpr Row rows[] = {
    {"home", "首页", "P+M", ModuleDefKind::page, 10, true},
    {"sessions", "会话列表", "P+M", ModuleDefKind::page, 20, true},
    {"new_task", "新建任务", "P+M", ModuleDefKind::entry, 30, true},
    {"settings", "设置", "P+M", ModuleDefKind::page, 40, true},
    {"account", "我的账号", "P+M", ModuleDefKind::page, 50, true},
    {"machines", "电脑", "P+M", ModuleDefKind::page, 100, false},
    {"agents", "我的智能体", "P+M", ModuleDefKind::page, 110, false},
    {"schedules", "定时任务", "P+M", ModuleDefKind::page, 120, false},
    {"reminders", "提醒", "P+M", ModuleDefKind::section, 121, false},
    {"projects", "项目", "P+M", ModuleDefKind::page, 130, false},
    {"presets", "任务预设", "P+M", ModuleDefKind::page, 131, false},
    {"custom_acp", "自定义 ACP", "P+M", ModuleDefKind::page, 132, false},
    {"skills", "技能", "P+M", ModuleDefKind::page, 133, false},
    {"inbox", "通知中心", "P", ModuleDefKind::page, 134, false},
    {"received_files", "收到的文件", "P", ModuleDefKind::page, 135, false},
    {"archive", "归档", "P+M", ModuleDefKind::page, 136, false},
    {"trash", "回收站", "P+M", ModuleDefKind::page, 137, false},
    {"hidden", "已隐藏", "P+M", ModuleDefKind::page, 138, false},
    {"tags", "标签", "P+M", ModuleDefKind::section, 139, false},
    {"quick_phrases", "快捷短语", "P+M", ModuleDefKind::section, 140, false},
    {"mute_rules", "静音规则", "P+M", ModuleDefKind::section, 141, false},
    {"approval_rules", "总是允许", "P+M", ModuleDefKind::section, 142, false},
    {"diff_comments", "评审批注", "P+M", ModuleDefKind::section, 143, false},
    {"search", "全局搜索", "P+M", ModuleDefKind::entry, 145, false},
    {"usage", "用量", "P+M", ModuleDefKind::page, 146, false},
    {"quota", "额度", "P+M", ModuleDefKind::page, 147, false},
    {"watch", nullptr, "P", ModuleDefKind::section, 148, false},
    {"terminal_mirror", "终端同步", "M", ModuleDefKind::section, 149, false},
};

// A row without a text key gets the fixed label below, so a second keyless row would carry the
// same name.
VisibilityModuleCatalog::Entry entryOf(const Row& row) {
    return {row.id,
            row.key ? kit::KitResources::tr(row.key) : std::string("Apple Watch"),
            row.surfaces,
            row.kind,
            row.sortOrder,
            row.alwaysVisible,
            std::string("module.") + row.id};
}

// Compares whole pieces: "P+M" carries "P" and "M", but asking for "P+M" or for an empty surface
// finds nothing.
bool carries(std::string_view surfaces, std::string_view surface) {
    std::size_t start = 0;
    // For "P+M" start runs 0, 2, 4 with the pieces "P" and "M"; 4 is past the size of 3 and ends
    // the loop. A start equal to the size is still valid for substr and gives an empty piece.
    while (start <= surfaces.size()) {
        const std::size_t end = std::min(surfaces.find('+', start), surfaces.size());
        const std::string_view piece = surfaces.substr(start, end - start);
        if (!piece.empty() && piece == surface)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::vector<VisibilityModuleCatalog::Entry> VisibilityModuleCatalog::all() {
    std::vector<Entry> out;
    out.reserve(std::size(rows));
    for (const auto& row : rows)
        out.push_back(entryOf(row));
    return out;
}

std::vector<VisibilityModuleCatalog::Entry> VisibilityModuleCatalog::entries(const std::string& surface) {
    std::vector<Entry> out;
    for (const auto& row : rows)
        if (carries(row.surfaces, surface))
            out.push_back(entryOf(row));
    return out;
}

std::optional<VisibilityModuleCatalog::Entry> VisibilityModuleCatalog::entry(const std::string& moduleID) {
    for (const auto& row : rows)
        if (moduleID == row.id)
            return entryOf(row);
    return std::nullopt;
}

std::vector<VisibilityModuleFact>
VisibilityModuleCatalog::facts(const std::function<bool(const std::string&)>& hasData) {
    std::vector<VisibilityModuleFact> out;
    for (auto& e : all()) {
        // The short circuit keeps hasData from being called for an always visible module, whose
        // fact therefore reports no data.
        const bool data = !e.alwaysVisible && hasData(e.id);
        out.push_back({e.id, e.surfaces, e.kind, e.sortOrder, e.alwaysVisible, data, e.label});
    }
    return out;
}

} // namespace zentrova::store
