#include "platform/process/Spawn.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

/// Everything the child writes to standard output, once it has exited; its exit status beside it.
std::pair<std::string, int> outputOf(SpawnRequest request, pid_t& pid) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    request.standardOutput = ends[1];
    int rc = spawnChild(request, pid);
    ::close(ends[1]);
    std::string out;
    char buffer[256];
    for (ssize_t got; rc == 0 && (got = ::read(ends[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            out.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    ::close(ends[0]);
    int status = -1;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    EXPECT_EQ(rc, 0) << std::strerror(rc);
    return {out, status};
}

int ownNiceness() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

} // namespace

TEST(SpawnTest, AChildRunsAtTheNiceValueAskedFromItsStart) {
    const int ours = ownNiceness();
    struct Case {
        std::optional<int> asked;
        int seen;
    };
    const Case cases[] = {{std::nullopt, ours}, {std::min(ours + 4, 19), std::min(ours + 4, 19)}, {19, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked ? std::to_string(*c.asked) : "none");
        // The first thing the shell does is read its own group and nice value from the kernel.
        SpawnRequest request;
        request.executablePath = "/bin/sh";
        request.arguments = {"-c", "echo \"$GREETING $(cut -d' ' -f5,19 /proc/$$/stat)\""};
        request.environment = std::map<std::string, std::string>{{"GREETING", "hello"}};
        request.niceness = c.asked;
        pid_t pid = 0;
        auto [out, status] = outputOf(request, pid);
        // The rest of the request holds on the way through: the environment, the output, the own group.
        EXPECT_EQ(out, "hello " + std::to_string(pid) + " " + std::to_string(c.seen) + "\n");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ownNiceness(), ours) << "the caller's thread keeps its value";
    }
}

TEST(SpawnTest, AProgramThatCannotRunFailsAlikeAtAnyNiceValue) {
    zentrova::testing::TempDir dir;
    auto plain = dir.write("plain", "#!/bin/sh\n");
    const std::pair<std::string, int> programs[] = {{(dir / "absent").string(), ENOENT},
                                                    {plain.string(), EACCES}};
    for (const auto& [program, number] : programs)
        for (std::optional<int> asked : {std::optional<int>(), std::optional<int>(10)}) {
            SCOPED_TRACE(program + (asked ? " at 10" : ""));
            SpawnRequest request;
            request.executablePath = program;
            request.niceness = asked;
            pid_t pid = 0;
            EXPECT_EQ(spawnChild(request, pid), number);
        }
}
