#include "app/Daemon/SettingsFileInspector.hpp"

#include "app/Daemon/SettingsRepairError.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::testing::TempDir;

TEST(SettingsFileInspectorTest, AcceptsExactlyOneStrictJsonObject) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {" \n\t ", false},
        {"[]", false},
        {"null", false},
        {" \r\n{} \n", true},
        {"\xEF\xBB\xBF{}", false},
        {R"({"a":1,})", false},
        {R"({"a":[1,]})", false},
        {"{/* c */}", false},
        {"{'a':1}", false},
        {R"({"a":1,"a":2})", true},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":.5})", false},
        {R"({"a":-})", false},
        {R"({"a":1e})", false},
        {R"({"a":+1})", false},
        {R"({"a":-0.5e+3,"b":0,"c":1E7,"d":[true,false,null]})", true},
        {R"({"a":"\x"})", false},
        {R"({"a":"\u00e"})", false},
        {R"({"a":"\u00e9\/\ud800"})", true},
        {"{\"a\":\"\t\"}", false},
        {"{\"a\":\"\xFF\xFE\"}", true},
        {"{\"a\":1,\xFF\"b\":2}", false},
        {"{}{}", false},
        {R"({"a":tru})", false},
        {R"({"a")", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(SettingsFileInspector::isValidObject(text), valid) << text;

    auto nested = [](int depth) {
        return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    // nested(n) puts an empty array at depth n - 1 (the object itself is at depth 0).
    EXPECT_TRUE(SettingsFileInspector::isValidObject(nested(2000)));  // empty array at depth 1999
    EXPECT_FALSE(SettingsFileInspector::isValidObject(nested(2001))); // a value at depth 2000
}

TEST(SettingsFileInspectorTest, InspectsListsBackupsAndMovesADamagedFileAside) {
    TempDir home;
    EXPECT_EQ(SettingsFileInspector::inspect(home.path()), SettingsFileHealth::ok());
    home.write("settings.json", R"({"machineId":"m"})");
    EXPECT_EQ(SettingsFileInspector::inspect(home.path()), SettingsFileHealth::ok());
    EXPECT_THROW(SettingsFileInspector::moveAside(home.path(), {}), SettingsRepairError);

    for (const char* name :
         {"settings.corrupt.1", "settings.corrupt.3", "settings.corrupt.2", "Settings.corrupt.9"})
        home.write(name, "x");
    home.write("settings.json", R"({"machineId":)");
    auto health = SettingsFileInspector::inspect(home.path());
    ASSERT_EQ(health.kind, SettingsFileHealth::Kind::damaged);
    EXPECT_EQ(health.damage.file, home / "settings.json");
    EXPECT_EQ(health.damage.backups,
              (std::vector<std::filesystem::path>{home / "settings.corrupt.3", home / "settings.corrupt.2",
                                                  home / "settings.corrupt.1"}));

    const auto now = platform::Clock::WallTime(std::chrono::seconds(1772698150)); // 2026-03-05T08:09:10Z
    EXPECT_EQ(SettingsFileInspector::moveAside(home.path(), now),
              home / "settings.damaged.2026-03-05T08-09-10Z.json");
    EXPECT_FALSE(std::filesystem::exists(home / "settings.json"));
    home.write("settings.json", "{,}");
    EXPECT_EQ(SettingsFileInspector::moveAside(home.path(), now),
              home / "settings.damaged.2026-03-05T08-09-10Z-2.json");
    try {
        SettingsFileInspector::moveAside(home.path(), now);
        FAIL() << "nothing to repair";
    } catch (const SettingsRepairError& e) {
        EXPECT_EQ(e.code, SettingsRepairError::Code::notDamaged);
    }

    // A settings path that cannot be read counts as damaged.
    TempDir other;
    std::filesystem::create_directory(other / "settings.json");
    EXPECT_EQ(SettingsFileInspector::inspect(other.path()).kind, SettingsFileHealth::Kind::damaged);
}
