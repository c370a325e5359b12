#include "platform/ui/qt/QtFileSavePanel.hpp"

#include <gtest/gtest.h>

using zentrova::ui::qt::QtFileSavePanel;

TEST(QtFileSavePanelTest, ChosenNameGetsTheFirstAllowedExtensionWhenItHasNone) {
    struct Case {
        const char* chosen;
        std::vector<std::string> allowed;
        const char* saved;
    };
    for (const Case& c : {
             Case{"/tmp/usage", {"csv"}, "/tmp/usage.csv"},
             Case{"/tmp/usage.csv", {"csv"}, "/tmp/usage.csv"},
             Case{"/tmp/usage.CSV", {"csv"}, "/tmp/usage.CSV"},
             Case{"/tmp/usage.txt", {"csv"}, "/tmp/usage.txt.csv"},
             Case{"/tmp/usage.tsv", {"csv", "tsv"}, "/tmp/usage.tsv"},
             Case{"/tmp/usage", {}, "/tmp/usage"},
         })
        EXPECT_EQ(QtFileSavePanel::withAllowedExtension(c.chosen, c.allowed), std::filesystem::path(c.saved))
            << c.chosen;
}
