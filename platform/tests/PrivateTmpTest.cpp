// The test library's private /tmp: a command sees the test's folder as /tmp and nothing else of the
// real one, except the source and build trees and the folders and files the test keeps in sight,
// each at its own path, also where it lies under the real /tmp (a checkout or a test root there);
// once the command has ended the folder holds only what the command left in it.

#include "testing/PrivateTmp.hpp"

#include "platform/process/BoundedCommandProcess.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::namesIn;
using zentrova::testing::TestEnvironment;

TEST(PrivateTmpTest, ACommandSeesTheFolderAsTmpWithWhatIsKeptAtItsOwnPathsAlsoUnderTheRealTmp) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounts in a mount namespace of the command's own need root";
    const zentrova::testing::TempDir dir("private-tmp");
    if (*dir.path().lexically_relative("/tmp").begin() == "..")
        GTEST_SKIP() << "the test's folders lie outside /tmp (TMPDIR " << dir.path().parent_path() << ")";
    // In the test's scratch under the real /tmp, beside the private folder: a folder and a program kept
    // in sight, and a file that is not. The program is the command: what it finds and what it makes.
    const auto tmp = dir / "tmp";
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    dir.write("tmp/mine", "the folder's own\n");
    dir.write("kept/said", "kept in sight\n");
    dir.write("hidden", "not kept\n");
    const auto source = TestEnvironment::sourceDir() / "CMakePresets.json";
    const auto build = TestEnvironment::buildDir() / "CMakeCache.txt";
    const auto program = dir.write("program", "#!/bin/sh\n"
                                              "cat \"$1\" /tmp/mine\n"
                                              "shift\n"
                                              "for f in \"$@\"; do [ -e \"$f\" ] && echo \"$f\"; done\n"
                                              "touch /tmp/made\n");
    ::chmod(program.c_str(), 0755);
    ASSERT_TRUE(fs::exists(build)) << build;

    {
        const zentrova::testing::PrivateTmp privateTmp(tmp, {dir / "kept", program});
        std::vector<std::string> arguments{"--mount", "--"};
        arguments.insert(arguments.end(), privateTmp.step().begin(), privateTmp.step().end());
        for (const auto& word : {program, dir / "kept/said", dir / "hidden", source, build})
            arguments.push_back(word.string());
        const auto outcome =
            zentrova::platform::BoundedCommandProcess::run("/usr/bin/unshare", arguments, std::nullopt, 30s);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        // The file not kept is hidden unless the scratch lies in the source or build tree (TMPDIR
        // there), which stay in sight.
        const auto inTree = [&](const fs::path& tree) {
            return *fs::weakly_canonical(dir.path()).lexically_relative(fs::weakly_canonical(tree)).begin() !=
                   "..";
        };
        const auto hidden = inTree(TestEnvironment::sourceDir()) || inTree(TestEnvironment::buildDir())
                                ? (dir / "hidden").string() + "\n"
                                : "";
        EXPECT_EQ(outcome.standardOutput, "kept in sight\nthe folder's own\n" + hidden + source.string() +
                                              "\n" + build.string() + "\n")
            << outcome.standardError;
    }
    EXPECT_EQ(namesIn(tmp), (std::vector<std::string>{"made", "mine"}));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"hidden", "kept", "program", "tmp"}));
    EXPECT_EQ(namesIn(dir / "kept"), std::vector<std::string>{"said"});
}

} // namespace
