#include "platform/ui/SymbolCatalog.hpp"

#include <gtest/gtest.h>

using zentrova::ui::SymbolCatalog;

TEST(SymbolCatalogTest, EverySymbolHasAnInstalledIcon) {
    for (auto symbol : SymbolCatalog::symbols()) {
        auto file = SymbolCatalog::iconFile(symbol);
        EXPECT_TRUE(file.has_value())
            << "no icon file for \"" << symbol << "\" (" << *SymbolCatalog::iconName(symbol)
            << "); is adwaita-icon-theme installed?";
    }
    EXPECT_FALSE(SymbolCatalog::iconName("no.such.symbol"));
    EXPECT_FALSE(SymbolCatalog::iconFile("no.such.symbol"));
}
