/*
 * Checks the titles shown for steps, the generic names of a subagent and the mapping from tool
 * names to kinds. Expected titles are built through KitResources::tr with the same keys, so those
 * checks hold in whichever language is current. Real wordings are compared where a language is
 * passed in.
 */
#include "kit/Messages/StepTitles.hpp"

#include "domain/Localization/Glossary.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/ToolKind.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;

TEST(StepTitlesTest, ArgumentsAndTheirNouns) {
    // A missing argument is replaced by a noun, while an empty string counts as given and is
    // inserted unchanged.
    EXPECT_EQ(StepTitles::run(std::nullopt), KitResources::tr("运行 %@", {KitResources::tr("命令")}));
    EXPECT_EQ(StepTitles::run(""), KitResources::tr("运行 %@", {""}));
    EXPECT_EQ(StepTitles::run("npm test"), KitResources::tr("运行 %@", {"npm test"}));
    EXPECT_EQ(StepTitles::searchWeb(std::nullopt), KitResources::tr("搜索 %@", {KitResources::tr("网页")}));
    // Without a file, edit switches to a text of its own instead of filling the slot with a noun.
    EXPECT_EQ(StepTitles::edit(std::nullopt), KitResources::tr("修改文件"));
    EXPECT_EQ(StepTitles::edit("a.c"), KitResources::tr("修改 %@", {"a.c"}));
    EXPECT_EQ(StepTitles::readFiles(2), KitResources::tr("读取 %lld 个文件", {2}));
    EXPECT_EQ(StepTitles::ownTool("send_to_phone", std::nullopt),
              KitResources::tr("发送到手机 %@", {KitResources::tr("文件")}));
    // The argument is ignored for this tool, and an unknown tool gives no title at all.
    EXPECT_EQ(StepTitles::ownTool("notify_phone", "x"), KitResources::tr("通知手机"));
    EXPECT_EQ(StepTitles::ownTool("unknown_tool", "x"), std::nullopt);

    // The Chinese wordings are the texts themselves.
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "运行 %@", {"ls"}), "运行 ls");
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "读取 %lld 个文件", {3}), "读取 3 个文件");
    EXPECT_NE(KitResources::tr(ZVLanguage::en, "运行 %@", {"ls"}), "运行 ls");
}

TEST(StepTitlesTest, GenericSubagentFormsCoverBothLanguages) {
    // The set is requested without a language, so it has to hold the forms of both at once.
    const auto forms = StepTitles::genericSubagentForms();
    for (auto form :
         {std::string("Task"), std::string("Agent"), std::string("Start sub-task"), std::string("子任务"),
          std::string("启动子任务"), KitResources::tr(ZVLanguage::en, "子任务"),
          KitResources::tr(ZVLanguage::en, "启动子任务"), zentrova::domain::Glossary::subAgent()})
        EXPECT_TRUE(forms.contains(form)) << form;
}

// Case matters: Bash is a command, but bash falls to other.
TEST(StepTitlesTest, ToolKindsByExactName) {
    const struct {
        const char* name;
        ToolKind kind;
    } cases[] = {
        {"file-edit", ToolKind::edit},  {"WebSearch", ToolKind::search},       {"bash", ToolKind::other},
        {"Bash", ToolKind::command},    {"list_directory", ToolKind::list},    {"glob", ToolKind::find},
        {"web_fetch", ToolKind::fetch}, {"delegate_task", ToolKind::subagent}, {"read_file", ToolKind::read},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolKind(c.name), c.kind) << c.name;
    EXPECT_EQ(toolKindNames.parse("Command"), std::nullopt);
    EXPECT_EQ(toolKindNames.parse("subagent"), ToolKind::subagent);
}
