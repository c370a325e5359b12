#include "platform/process/Spawn.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zentrova::platform;

TEST(SpawnTest, FindsAProgramAsTheShellWould) {
    zentrova::testing::TempDir dir;
    auto first = dir / "first";
    auto second = dir / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    auto plain = dir.write("first/tool", "not executable");
    auto tool = dir.write("second/tool", "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    std::filesystem::create_directories(dir / "first/folder");
    const std::string path = "::" + first.string() + ":" + second.string() + ":";

    // The first executable file wins; a file that is not executable and a folder are passed over.
    EXPECT_EQ(findExecutable("tool", path), tool.string());
    EXPECT_EQ(findExecutable("folder", path), std::nullopt);
    EXPECT_EQ(findExecutable("missing", path), std::nullopt);
    EXPECT_EQ(findExecutable("tool", ""), std::nullopt);
    EXPECT_EQ(findExecutable("", path), std::nullopt);
    // A name with a slash is not searched for.
    EXPECT_EQ(findExecutable(tool.string(), ""), tool.string());
    EXPECT_EQ(findExecutable(plain.string(), path), std::nullopt);
}
