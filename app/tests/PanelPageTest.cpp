#include "app/UI/PanelPage.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using zentrova::app::PanelPage;
using Case = PanelPage::Case;

namespace {

std::string catalogName(std::string_view id) {
    return id == "codex" ? "Codex" : "自定义 " + std::string(id);
}

} // namespace

TEST(PanelPageTest, TitlesOfPages) {
    EXPECT_EQ(PanelPage().title(catalogName), "");
    EXPECT_EQ(PanelPage(Case::settings).title(catalogName), "设置");
    EXPECT_EQ(PanelPage(Case::boundPhone).title(catalogName), "已绑定的 iPhone");
    EXPECT_EQ(PanelPage(Case::mirrorExclusions).title(catalogName), "不同步的项目");
    EXPECT_EQ(PanelPage::agentDetail("codex").title(catalogName), "Codex");
    EXPECT_EQ(PanelPage::agentDetail("x1").title(catalogName), "自定义 x1");
}

TEST(PanelPageTest, AgentDetailPagesAreEqualOnlyWithEqualIDs) {
    EXPECT_EQ(PanelPage::agentDetail("codex"), PanelPage::agentDetail("codex"));
    EXPECT_NE(PanelPage::agentDetail("codex"), PanelPage::agentDetail("claude"));
    EXPECT_NE(PanelPage::agentDetail("codex"), PanelPage(Case::agents));
    EXPECT_EQ(PanelPage(Case::devices), PanelPage(Case::devices));
    std::unordered_set<PanelPage> pages{PanelPage(), PanelPage(Case::devices), PanelPage::agentDetail("a"),
                                        PanelPage::agentDetail("b"), PanelPage::agentDetail("a")};
    EXPECT_EQ(pages.size(), 4u);
    EXPECT_THROW(PanelPage(Case::agentDetail), std::invalid_argument);
}
