/*
 * Maps a waiting request's tool name to what the watch shows and how the request may be answered.
 * The name is normalised first, then compared with the two tools that are referred to the phone,
 * then with the table; a name found nowhere becomes a dangerous approval.
 */
#include "watchdirect/WatchDirectClassifier.hpp"

#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <array>

namespace zentrova::watchdirect {

namespace {

using watch::trWatch;
using watch::WatchItemKind;
using watch::WatchRisk;

// Tool names here must already be in normalised form: a row spelled with a capital, digit or
// underscore would never match. The views point at string literals, which live as long as the
// program.
struct ToolRow {
    std::string_view tool;
    std::string_view title;
    WatchRisk risk;
    std::string_view riskNote; // empty: none
};

// Tools the watch may answer itself, by their normalised names.
constexpr std::array toolRows{
    ToolRow{"websearch", "搜索网络", WatchRisk::normal, ""},
    ToolRow{"todowrite", "更新待办", WatchRisk::normal, ""},
    ToolRow{"glob", "查找文件", WatchRisk::normal, ""},
    ToolRow{"grep", "查找文件", WatchRisk::normal, ""},
    ToolRow{"ls", "查找文件", WatchRisk::normal, ""},
    ToolRow{"read", "读取文件", WatchRisk::normal, ""},
    ToolRow{"notebookread", "读取文件", WatchRisk::normal, ""},
    ToolRow{"webfetch", "访问网页", WatchRisk::caution, "访问网络"},
    ToolRow{"edit", "修改文件", WatchRisk::caution, "会改动文件"},
    ToolRow{"multiedit", "修改文件", WatchRisk::caution, "会改动文件"},
    ToolRow{"notebookedit", "修改文件", WatchRisk::caution, "会改动文件"},
    ToolRow{"write", "写入文件", WatchRisk::caution, "会改动文件"},
    ToolRow{"bash", "运行命令", WatchRisk::danger, "请确认后再允许"},
};

} // namespace

// "Multi_Edit2" becomes "multiedit" and finds its row; a name without letters becomes empty and
// reaches the final fallback.
std::string WatchDirectClassifier::normalisedTool(std::string_view tool) {
    std::u32string kept;
    for (char32_t c : platform::text::codePoints(platform::text::lowercased(tool)))
        if (platform::text::isAlphabetic(c))
            kept.push_back(c);
    return platform::text::utf8(kept);
}

WatchDirectClassifier::Result WatchDirectClassifier::classify(const WatchDirectRequest& request) {
    const std::string tool = normalisedTool(request.tool);
    // The request's own question serves as the title; the general text stands in only when none
    // was read.
    if (tool == "askuserquestion")
        return {request.question.value_or(trWatch("向你提问")), WatchRisk::normal, WatchItemKind::question,
                trWatch("请在 iPhone 上回答"), std::nullopt};
    if (tool == "exitplanmode")
        return {trWatch("提交计划"), WatchRisk::normal, WatchItemKind::phoneOnly,
                trWatch("请在 iPhone 上查看计划"), std::nullopt};
    for (const auto& row : toolRows) {
        if (row.tool != tool)
            continue;
        std::optional<std::string> riskNote;
        if (!row.riskNote.empty())
            riskNote = trWatch(row.riskNote);
        return {trWatch(row.title), row.risk, WatchItemKind::approval, std::nullopt, std::move(riskNote)};
    }
    // Shows the name as the agent sent it, not the normalised one. A new tool therefore appears as
    // dangerous until it gets a row.
    return {watch::trvWatch("使用工具 %@", {request.tool}), WatchRisk::danger, WatchItemKind::approval,
            std::nullopt, trWatch("请确认后再允许")};
}

} // namespace zentrova::watchdirect
