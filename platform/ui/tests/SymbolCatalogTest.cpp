/*
 * Checks the symbol catalog in two ways. One test walks the symbols the catalog itself lists and
 * asks for an icon file for each, so its result depends on the icon theme installed on the machine
 * running it. The other looks up a written list of names and asks only for an icon name, not for a
 * file. Both go through static lookups that answer with an optional.
 */
#include "platform/ui/SymbolCatalog.hpp"

#include <gtest/gtest.h>

using zentrova::ui::SymbolCatalog;

TEST(SymbolCatalogTest, EverySymbolHasAnInstalledIcon) {
    for (auto symbol : SymbolCatalog::symbols()) {
        auto file = SymbolCatalog::iconFile(symbol);
        // EXPECT keeps the loop going, so one run reports every symbol without a file. The message
        // is built only on failure and dereferences the icon name, which relies on each listed
        // symbol having one.
        EXPECT_TRUE(file.has_value())
            << "no icon file for \"" << symbol << "\" (" << *SymbolCatalog::iconName(symbol)
            << "); is adwaita-icon-theme installed?";
    }
    // An unknown symbol gives an empty result from both lookups, not a fallback icon.
    EXPECT_FALSE(SymbolCatalog::iconName("no.such.symbol"));
    EXPECT_FALSE(SymbolCatalog::iconFile("no.such.symbol"));
}

TEST(SymbolCatalogTest, SymbolsOfTheSessionsWindowPanelAndUsageViewsAreMapped) {
    // The names are written out because a loop over symbols() would not notice an entry dropped
    // from the catalog.
    for (const char* symbol : {"archivebox",
                               "archivebox.fill",
                               "arrow.clockwise",
                               "arrow.down",
                               "arrow.up.circle.fill",
                               "bell.slash",
                               "bubble.left.and.bubble.right",
                               "chart.bar",
                               "checkmark.circle.fill",
                               "chevron.down",
                               "chevron.right",
                               "ellipsis",
                               "exclamationmark.circle.fill",
                               "exclamationmark.triangle.fill",
                               "hand.raised",
                               "hand.raised.fill",
                               "hourglass",
                               "info.circle",
                               "iphone",
                               "magnifyingglass",
                               "paperclip",
                               "person.crop.circle",
                               "power",
                               "rays",
                               "shield",
                               "square.and.arrow.up",
                               "stethoscope",
                               "tag",
                               "terminal",
                               "text.bubble",
                               "trash",
                               "wifi.slash",
                               "xmark"})
        EXPECT_TRUE(SymbolCatalog::iconName(symbol).has_value()) << symbol;
}
