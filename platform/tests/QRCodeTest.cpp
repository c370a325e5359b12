/*
 * Encodes texts as QR codes and checks the symbol's width and a few of its modules. Widths show
 * which version was chosen, and single modules show that the fixed patterns are in place.
 */
#include "platform/qr/QRCode.hpp"

#include <gtest/gtest.h>

#include <string>

using zentrova::platform::QRCode;

TEST(QRCodeTest, SmallestVersionForTheBytesAndLevel) {
    struct Case {
        std::string text;
        QRCode::ErrorCorrection level;
        // In modules, 17 + 4 × version: 21 for version 1, 25 for version 2 and 177 for version 40.
        int width;
    };
    // Version 1 holds 14 bytes at M and 17 at L; 2,331 bytes is the most version 40 holds at M.
    for (const auto& c : {Case{"x", QRCode::ErrorCorrection::medium, 21},
                          Case{std::string(14, 'a'), QRCode::ErrorCorrection::medium, 21},
                          Case{std::string(15, 'a'), QRCode::ErrorCorrection::medium, 25},
                          Case{std::string(17, 'a'), QRCode::ErrorCorrection::low, 21},
                          Case{std::string(2331, 'a'), QRCode::ErrorCorrection::medium, 177}}) {
        auto code = QRCode::encode(c.text, c.level);
        ASSERT_TRUE(code) << c.text.size();
        EXPECT_EQ(code->width(), c.width) << c.text.size();
    }
    // One byte past the largest version gives no code instead of a cut text, and so does an empty
    // text.
    EXPECT_FALSE(QRCode::encode(std::string(2332, 'a'), QRCode::ErrorCorrection::medium));
    EXPECT_FALSE(QRCode::encode("", QRCode::ErrorCorrection::medium));
}

TEST(QRCodeTest, FinderPatternsSitInThreeCorners) {
    auto code = QRCode::encode("zentrova", QRCode::ErrorCorrection::medium).value();
    const int w = code.width();
    // The top left module of each 7 by 7 pattern; at width 21 these are (0, 0), (14, 0) and (0,
    // 14).
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 7, 0}, std::pair{0, w - 7}}) {
        EXPECT_TRUE(code.dark(x, y));          // outer ring
        EXPECT_FALSE(code.dark(x + 1, y + 1)); // light ring
        EXPECT_TRUE(code.dark(x + 3, y + 3));  // centre
    }
    EXPECT_FALSE(code.dark(7, 7)); // the separator
}
