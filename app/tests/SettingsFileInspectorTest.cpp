/*
 * Checks what counts as a healthy settings.json and how a damaged one is set aside. A table of
 * texts goes through the inspector, the strict parser and the JSON reader, and all three have to
 * give the same verdict, so that a file reported as healthy also loads. The second test walks one
 * temporary home from a missing file through a whole and a damaged one to the renamed copies, so
 * its steps depend on the files left by those before.
 */
#include "app/Daemon/SettingsFileInspector.hpp"

#include "app/Daemon/SettingsRepairError.hpp"
#include "platform/Json.hpp"
#include "platform/StrictJSON.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::testing::TempDir;

TEST(SettingsFileInspectorTest, AcceptsExactlyOneStrictJsonObject) {
    // A byte order mark passes only at the very start, repeated keys pass, and a lone surrogate
    // escape does not. 1e400 overflows and fails, while 1e-400 passes. A NUL after the object ends
    // the text, so what follows it is ignored, but a NUL before or inside the object fails. The
    // explicit lengths keep those NULs in the strings.
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {" \n\t ", false},
        {"[]", false},
        {"null", false},
        {" \r\n{} \n", true},
        {"\xEF\xBB\xBF{}", true},
        {" \xEF\xBB\xBF{}", false},
        {"\xEF\xBB{}", false},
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
        {R"({"a":"\u00e9\/\ud800\udc00"})", true},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\udc00\ud800"})", false},
        {"{\"a\":\"\t\"}", false},
        {"{\"a\":\"\xFF\xFE\"}", false},
        {"{\"a\":\"\xED\xA0\x80\"}", false},
        {"{\"a\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", true},
        {std::string("{}\0", 3), true},
        {std::string("{} \0{,", 6), true},
        {std::string("\0{}", 3), false},
        {std::string("{\"a\":1\0}", 8), false},
        {R"({"a":1e400})", false},
        {R"({"a":-1e400})", false},
        {R"({"a":1e-400})", true},
        {R"({"a":123456789012345678901234567890})", true},
        {"{\"a\":1,\xFF\"b\":2}", false},
        {"{}{}", false},
        {R"({"a":tru})", false},
        {R"({"a")", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(SettingsFileInspector::isValidObject(text), valid) << text;
        // The health check must agree with the reader that later loads the file.
        auto read = zentrova::platform::json::tryParse(text);
        EXPECT_EQ(valid, read && read->is_object()) << text;
        EXPECT_EQ(platform::StrictJSON(text).isSingleObject(), valid) << text;
    }

    auto nested = [](int depth) {
        return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    // nested(n) puts an empty array at depth n - 1 (the object itself is at depth 0).
    EXPECT_TRUE(platform::StrictJSON(nested(2000)).isSingleObject());  // empty array at depth 1999
    EXPECT_FALSE(platform::StrictJSON(nested(2001)).isSingleObject()); // a value at depth 2000
    // Where the reader sets a lower limit, the health check follows it.
    for (int depth : {2000, 2001}) {
        auto read = zentrova::platform::json::tryParse(nested(depth));
        // The limit of 2000 is an upper bound: 2001 must fail whatever the reader says, while 2000
        // passes only if the reader accepts it too.
        EXPECT_EQ(SettingsFileInspector::isValidObject(nested(depth)), read && depth <= 2000) << depth;
    }
}

TEST(SettingsFileInspectorTest, InspectsListsBackupsAndMovesADamagedFileAside) {
    TempDir home;
    EXPECT_EQ(SettingsFileInspector::inspect(home.path()), SettingsFileHealth::ok());
    home.write("settings.json", R"({"machineId":"m"})");
    EXPECT_EQ(SettingsFileInspector::inspect(home.path()), SettingsFileHealth::ok());
    // moveAside() refuses to move a healthy file, whatever time it is given.
    EXPECT_THROW(SettingsFileInspector::moveAside(home.path(), {}), SettingsRepairError);

    // The backups come back in descending name order, 3, 2, 1, and not by time of writing, which
    // would give 2, 3, 1. The capitalised name is left out.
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
    // A second damaged file within the same second gets the suffix -2, so the first copy is not
    // overwritten.
    home.write("settings.json", "{,}");
    EXPECT_EQ(SettingsFileInspector::moveAside(home.path(), now),
              home / "settings.damaged.2026-03-05T08-09-10Z-2.json");
    try {
        // The last move left no settings.json, and a missing file counts as healthy, so this call
        // throws instead of moving anything.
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
