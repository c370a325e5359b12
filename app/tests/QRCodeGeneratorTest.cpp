// The scan login's QR code, read back by an independent reader (zbarimg of zbar-tools).

#include "app/Crypto/QRCodeGenerator.hpp"

#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/ui/qt/ImageFiles.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

using namespace zentrova;
using namespace zentrova::app;

namespace {

// Checks the generated codes in two ways: texts that fit are drawn, enlarged, written as PNG and
// decoded by another program, while texts that cannot be encoded must yield no image. The
// enlargement copies the nearest source pixel by integer division, so no new shades appear: at
// factor 4, columns 0 to 3 read source column 0, and column 703 reads column 175.
ui::ImageData magnified(const ui::ImageData& image, int factor) {
    ui::ImageData out;
    out.width = image.width * factor;
    out.height = image.height * factor;
    // Four bytes per pixel, widened before multiplying so that the product is not computed in int.
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c)
                out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                          static_cast<std::size_t>(x)) *
                             4 +
                         static_cast<std::size_t>(c)] =
                    image.rgba[(static_cast<std::size_t>(y / factor) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(x / factor)) *
                                   4 +
                               static_cast<std::size_t>(c)];
    return out;
}

} // namespace

TEST(QRCodeGeneratorTest, CodesOfOneAndAThousandCharactersRead176PixelsWide) {
    if (!std::filesystem::exists("/usr/bin/zbarimg"))
        FAIL() << "zbarimg is missing (package zbar-tools): run scripts/install-deps";
    zentrova::testing::TempDir dir("qr");
    std::string thousand;
    for (int i = 0; thousand.size() < 1000; ++i)
        thousand += "zentrova://login?k=" + std::to_string(i) + "&";
    // The loop stops only after a whole piece, here at 1002 characters, so the excess is cut.
    thousand.resize(1000);
    for (const std::string& text : {std::string("z"), thousand}) {
        auto image = QRCodeGenerator::image(text, 176);
        ASSERT_TRUE(image) << text.size();
        EXPECT_EQ(image->width, 176);
        EXPECT_EQ(image->height, 176);
        // No smoothing: every pixel is black or white.
        for (std::size_t i = 0; i < image->rgba.size(); i += 4)
            ASSERT_TRUE(image->rgba[i] == 0 || image->rgba[i] == 0xFF);
        // The reader looks at the image magnified, as a phone's camera sees the screen.
        const auto file = dir / ("code-" + std::to_string(text.size()) + ".png");
        ASSERT_TRUE(ui::qt::ImageFiles::writePNG(magnified(*image, 4), file));
        auto read = platform::BoundedCommandProcess::run(
            "/usr/bin/zbarimg", {"--quiet", "--raw", file.string()}, std::nullopt, std::chrono::seconds(30));
        EXPECT_EQ(read.exitCode, 0) << read.standardError;
        // With --raw zbarimg leaves out the symbology prefix but still ends the data with a
        // newline.
        EXPECT_EQ(read.standardOutput, text + "\n") << text.size();
    }
}

TEST(QRCodeGeneratorTest, NothingForWhatACodeCannotHold) {
    // One byte more than the 2331 that the largest QR code, version 40, holds in byte mode at
    // error correction level M.
    EXPECT_FALSE(QRCodeGenerator::image(std::string(2332, 'a'), 176));
    // Neither byte can occur in UTF-8.
    EXPECT_FALSE(QRCodeGenerator::image("\xff\xfe", 176));
    EXPECT_FALSE(QRCodeGenerator::image("", 176));
    // Six bytes of valid UTF-8, so the refusal above is not of every byte beyond ASCII.
    EXPECT_TRUE(QRCodeGenerator::image("登录", 176));
}
