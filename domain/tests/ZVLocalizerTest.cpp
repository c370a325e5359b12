/*
 * A lookup goes from a bundle directory to a language folder, then to a JSON table, then to an
 * entry that may be filled with arguments. A miss at any of these steps shows the key instead of
 * raising an error, which works because the keys are themselves readable text. Most tests write
 * their own bundles into a temporary directory, so they share no files; the last one needs the
 * tables that the build copies next to the program.
 */
#include "domain/Localization/ZVLocalizer.hpp"

#include "domain/Localization/DomainBundle.hpp"
#include "domain/Localization/ZVResourceBundles.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const ZVLanguage zh = ZVLanguage::zhHans;
const ZVLanguage en = ZVLanguage::en;

/// A bundle with an English table, a Chinese folder named in lower case and an extra table.
std::shared_ptr<ZVBundle> makeBundle(const TempDir& dir) {
    // The entries differ on purpose: one swaps its arguments by position, one takes another
    // argument type than its key, and one holds a conversion that its key lacks.
    dir.write("Kit.bundle/en.lproj/Localizable.json", R"({
        "已完成": "Done",
        "已连接 %lld 台设备": "%lld devices connected",
        "%@ 有 %lld 条消息": "%2$lld messages in %1$@",
        "坏的 %@": "bad %lld",
        "百分比": "100%d",
        "%@ 已登录": "%@ signed in"
    })");
    dir.write("Kit.bundle/en.lproj/Errors.json", R"({"出错了": "Something went wrong"})");
    // Only one key is translated here, so other Chinese lookups in this bundle fall back to the
    // key.
    dir.write("Kit.bundle/zh-hans.lproj/Localizable.json", R"({"已完成": "完成了"})");
    return ZVBundle::open(dir / "Kit.bundle");
}

} // namespace

TEST(ZVLocalizerTest, LooksKeysUpPerLanguageAndFallsBackToTheKey) {
    TempDir dir;
    auto bundle = makeBundle(dir);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(ZVLocalizer::string("已完成", bundle.get(), en), "Done");
    // The lower-case folder zh-hans.lproj serves Simplified Chinese.
    EXPECT_EQ(ZVLocalizer::string("已完成", bundle.get(), zh), "完成了");
    EXPECT_EQ(ZVLocalizer::string("没有条目", bundle.get(), en), "没有条目");
    EXPECT_EQ(ZVLocalizer::string("出错了", bundle.get(), en, "Errors"), "Something went wrong");
    // A table that does not exist, like the null bundle below, ends in the key just as a missing
    // entry does.
    EXPECT_EQ(ZVLocalizer::string("出错了", bundle.get(), en, "Missing"), "出错了");
    EXPECT_EQ(ZVLocalizer::string("已完成", nullptr, en), "已完成");
}

TEST(ZVLocalizerTest, LanguageFolderIsSearchedOncePerBundle) {
    TempDir dir;
    dir.write("Only.bundle/en.lproj/Localizable.json", R"({"你好": "Hello"})");
    auto bundle = ZVBundle::open(dir / "Only.bundle");
    // This lookup must come before the Chinese folder is written, since it is what records the
    // miss.
    EXPECT_EQ(ZVLocalizer::string("你好", bundle.get(), zh), "你好");
    // A Chinese folder that appears later is not looked for again: misses are remembered.
    dir.write("Only.bundle/zh-Hans.lproj/Localizable.json", R"({"你好": "您好"})");
    EXPECT_EQ(ZVLocalizer::string("你好", bundle.get(), zh), "你好");
    EXPECT_EQ(ZVLocalizer::languageFolder(*bundle, en), ZVLocalizer::languageFolder(*bundle, en));
}

TEST(ZVLocalizerTest, FormatChecksTheTranslationAgainstTheKey) {
    TempDir dir;
    auto bundle = makeBundle(dir);
    struct Case {
        const char* key;
        std::vector<ZVFormatArg> args;
        ZVLanguage language;
        const char* expected;
    };
    // Arguments follow the order of the key, and a translation may reorder them by number: with
    // {"收件箱", 12}, "%2$lld" takes the 12 and "%1$@" the text. In the Chinese row the bundle has no
    // entry, so the key serves as the format.
    const std::vector<Case> cases{
        {"已连接 %lld 台设备", {3}, en, "3 devices connected"},
        {"已连接 %lld 台设备", {3}, zh, "已连接 3 台设备"},
        {"%@ 有 %lld 条消息", {"收件箱", 12}, en, "12 messages in 收件箱"},
        // The translation takes a number where the key takes a text: the key is shown, filled in.
        {"坏的 %@", {"x"}, en, "坏的 x"},
        // No arguments: the text as found, even with a conversion in it.
        {"百分比", {}, en, "100%d"},
        {"已连接 %lld 台设备", {}, en, "%lld devices connected"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZVLocalizer::format(c.key, bundle.get(), c.language, c.args), c.expected) << c.key;
    EXPECT_EQ(ZVLocalizer::format("缺 %@", nullptr, en, {"项"}), "缺 项");
}

TEST(ZVLocalizerTest, LocalizationValuesAreAlwaysFormatted) {
    TempDir dir;
    auto bundle = makeBundle(dir);
    EXPECT_EQ(ZVLocalizer::string(ZVLocalizationValue{"%@ 已登录", {"小明"}}, bundle.get(), en),
              "小明 signed in");
    // Even with no arguments the text goes through formatting, so "%%" becomes "%". The format
    // function above leaves a text without arguments as found.
    EXPECT_EQ(ZVLocalizer::string(ZVLocalizationValue{"进度 100%%", {}}, bundle.get(), zh), "进度 100%");
    EXPECT_EQ(ZVLocalizer::string(ZVLocalizationValue{"共 %lld 个", {5}}, nullptr, en), "共 5 个");
}

// Damage is contained at two levels: a table that does not parse yields no entries, while a table
// with one non-text value loses only that entry and still serves the others.
TEST(ZVLocalizerTest, BrokenTablesShowTheKey) {
    TempDir dir;
    dir.write("Broken.bundle/en.lproj/Localizable.json", "{\"a\": ");
    dir.write("Mixed.bundle/en.lproj/Localizable.json", R"({"好": "Good", "坏": 3})");
    EXPECT_EQ(ZVLocalizer::string("a", ZVBundle::open(dir / "Broken.bundle").get(), en), "a");
    auto mixed = ZVBundle::open(dir / "Mixed.bundle");
    EXPECT_EQ(ZVLocalizer::string("好", mixed.get(), en), "Good");
    EXPECT_EQ(ZVLocalizer::string("坏", mixed.get(), en), "坏");
}

// Each call to find withdraws the place that won before, so the next one in the order has to
// answer: the given resource directory, then the anchor's Resources folder, then the build
// directory.
TEST(ZVLocalizerTest, FindsBundlesInSearchOrder) {
    TempDir dir;
    dir.write("main-resources/Kit.bundle/en.lproj/Localizable.json", "{}");
    dir.write("anchor/Resources/Kit.bundle/en.lproj/Localizable.json", "{}");
    dir.write("build/Kit.bundle/en.lproj/Localizable.json", "{}");
    // A plain file with the right name does not end the search, so "Plain" is found in build2
    // although build is listed first.
    dir.write("build/Plain.bundle", "a file, not a bundle");
    dir.write("build2/Plain.bundle/en.lproj/Localizable.json", "{}");
    fs::path main = dir / "main";
    // The program's own directory exists but stays empty, so it is searched without ever supplying
    // a match.
    fs::create_directories(main);

    auto found =
        ZVResourceBundles::find("Kit", dir / "anchor", dir / "main-resources", main, {dir / "build"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), dir / "main-resources/Kit.bundle");
    found = ZVResourceBundles::find("Kit", dir / "anchor", std::nullopt, main, {dir / "build"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), dir / "anchor/Resources/Kit.bundle");
    found = ZVResourceBundles::find("Kit", std::nullopt, std::nullopt, main, {dir / "build"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), dir / "build/Kit.bundle");
    found =
        ZVResourceBundles::find("Plain", std::nullopt, std::nullopt, main, {dir / "build", dir / "build2"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), dir / "build2/Plain.bundle");
    EXPECT_FALSE(ZVResourceBundles::find("None", std::nullopt, std::nullopt, main, {dir / "build"}));

    // The order of search is not the order of the arguments: the anchor "/a" is passed first but
    // comes after "/r" and "/m", and its Resources folder goes before the anchor itself.
    EXPECT_EQ(ZVResourceBundles::searchDirectories({"/a"}, fs::path("/r"), "/m", {"/b1", "/b2"}),
              (std::vector<fs::path>{"/r", "/m", "/a/Resources", "/a", "/b1", "/b2"}));
}

TEST(ZVLocalizerTest, ProgramLocationsAndTheDomainBundle) {
    EXPECT_EQ(ZVResourceBundles::defaultBuildDirectories().front(), ZVResourceBundles::mainBundleURL());
    // The address of a static object in the test program stands for code linked into it, so the
    // location found must be the program's own directory.
    static const int here = 0;
    EXPECT_EQ(ZVResourceBundles::codeLocation(&here), ZVResourceBundles::mainBundleURL());
    // The test runs from the build tree, where the build copied the domain's tables.
    auto bundle = DomainBundle::bundle();
    ASSERT_TRUE(bundle) << "the build did not copy ZentrovaDomain.bundle into the build tree";
    EXPECT_EQ(ZVLocalizer::string("离线", bundle.get(), en), "Offline");
    // The key is already the Chinese text, so this reads the same from an entry or from the
    // fallback.
    EXPECT_EQ(ZVLocalizer::string("离线", bundle.get(), zh), "离线");
}
