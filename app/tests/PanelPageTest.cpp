/*
 * Checks the titles of panel pages in Chinese and English and the rules by which two pages are
 * equal. The title of an agent's page comes from a lookup the caller passes to title(), so the
 * tests supply a small catalog of their own. Equality is tried directly and through a hash set,
 * since both must agree on the agent's id.
 */
#include "app/Dashboard/PanelPage.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using zentrova::app::PanelPage;
using Case = PanelPage::Case;

namespace {

// Any id but "codex" is built into the name, so a title such as "自定义 x1" shows that the page
// passed its own id to the lookup.
std::string catalogName(std::string_view id) {
    return id == "codex" ? "Codex" : "自定义 " + std::string(id);
}

} // namespace

TEST(PanelPageTest, TitlesOfPagesComeFromTheApplicationsStringTable) {
    using zentrova::domain::ZVLanguage;
    struct Title {
        PanelPage page;
        const char* chinese;
        const char* english;
    };
    const Title cases[] = {
        {PanelPage(), "", ""},
        {PanelPage(Case::sendFiles), "发送文件到手机", "Send Files to Phone"},
        {PanelPage(Case::settings), "设置", "Settings"},
        {PanelPage(Case::boundPhone), "已绑定的 iPhone", "Paired iPhone"},
        {PanelPage(Case::fileAccess), "文件访问", "File Access"},
        {PanelPage(Case::permissions), "权限", "Permissions"},
        {PanelPage(Case::mirrorExclusions), "不同步的项目", "Projects Not Synced"},
        {PanelPage(Case::environment), "环境检查", "Environment Check"},
        {PanelPage(Case::agents), "智能体", "Agents"},
        {PanelPage(Case::advanced), "高级", "Advanced"},
        {PanelPage(Case::devices), "设备", "Devices"},
        // An agent's page shows the catalog's name, in whatever language the catalog gives it.
        {PanelPage::agentDetail("codex"), "Codex", "Codex"},
        {PanelPage::agentDetail("x1"), "自定义 x1", "自定义 x1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.page.title(catalogName, ZVLanguage::zhHans), c.chinese);
        EXPECT_EQ(c.page.title(catalogName, ZVLanguage::en), c.english);
    }
    // Leaving out the language must equal passing the resolved one, whichever that is on the
    // machine running the test.
    EXPECT_EQ(PanelPage(Case::settings).title(catalogName),
              PanelPage(Case::settings).title(catalogName, ZVLanguage::resolved()));
}

TEST(PanelPageTest, AgentDetailPagesAreEqualOnlyWithEqualIDs) {
    EXPECT_EQ(PanelPage::agentDetail("codex"), PanelPage::agentDetail("codex"));
    EXPECT_NE(PanelPage::agentDetail("codex"), PanelPage::agentDetail("claude"));
    EXPECT_NE(PanelPage::agentDetail("codex"), PanelPage(Case::agents));
    EXPECT_EQ(PanelPage(Case::devices), PanelPage(Case::devices));
    // Five pages go in and "a" occurs twice, so four remain. This needs equal pages to hash alike.
    std::unordered_set<PanelPage> pages{PanelPage(), PanelPage(Case::devices), PanelPage::agentDetail("a"),
                                        PanelPage::agentDetail("b"), PanelPage::agentDetail("a")};
    EXPECT_EQ(pages.size(), 4u);
    // An agent page needs an id, so the bare case is refused and agentDetail() is the way to make
    // one.
    EXPECT_THROW(PanelPage(Case::agentDetail), std::invalid_argument);
}
