// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/CCUsageRunner.hpp"

#include "UsageTestSupport.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;
namespace fs = std::filesystem;

namespace {

/// One variable of this process set for one test and put back as it was when the test ends, however
/// it ends: a time zone left behind would reach every later test of the process and the children
/// they start.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : name_(name) {
        if (const char* before = std::getenv(name))
            before_ = before;
        ::setenv(name, value, 1);
        ::tzset();
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

std::string script(const zentrova::testing::TempDir& dir, const std::string& name, const std::string& body) {
    auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
}

std::optional<CCUsageError::Code> codeOf(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CCUsageError& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

std::string run(const CCUsageRunner& runner, std::vector<std::string> args = {},
                std::map<std::string, std::string> extra = {}) {
    return runAsync<std::string>([&]() { return runner.run(args, extra); });
}

std::size_t runFolders() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("zentrova-usage-", 0) == 0)
            ++n;
    return n;
}

} // namespace

TEST(CCUsageRunnerTest, HelpersOfTheCommandLine) {
    domain::AppCalendar calendar;
    calendar.timeZoneID = "Asia/Shanghai";
    EXPECT_EQ(CCUsageRunner::sinceArgument(sys_days(2025y / March / 10) + hours(4), 16, calendar),
              "20250222");
    for (auto [cores, value] :
         std::vector<std::pair<unsigned, const char*>>{{1, "1"}, {4, "1"}, {8, "2"}, {64, "2"}}) {
        auto env = CCUsageRunner::threadLimitEnvironment(cores);
        EXPECT_EQ(env.size(), 4u);
        for (const char* key :
             {"RAYON_NUM_THREADS", "TOKIO_WORKER_THREADS", "GOMAXPROCS", "UV_THREADPOOL_SIZE"})
            EXPECT_EQ(env[key], value) << cores;
    }
    struct Case {
        const char* output;
        std::optional<std::string> version;
    };
    for (const auto& c : std::vector<Case>{{"ccusage 15.2.0\n", "15.2.0"},
                                           {"15.2.0", "15.2.0"},
                                           {"  \n ", std::nullopt},
                                           {"\xff\xfe", std::nullopt}})
        EXPECT_EQ(CCUsageRunner::versionFrom(c.output), c.version) << c.output;
}

TEST(CCUsageRunnerTest, LocatesAnExecutableTool) {
    zentrova::testing::TempDir dir;
    auto plain = dir.write("not-executable", "x").string();
    EXPECT_FALSE(CCUsageRunner::locate(dir.path(), {{"ZENTROVA_CCUSAGE_PATH", plain}}));
    auto legacy = script(dir, "pelto-runtime/ccusage/ccusage", "exit 0");
    EXPECT_EQ(CCUsageRunner::locate(dir.path(), {{"ZENTROVA_CCUSAGE_PATH", plain}}), legacy);
    auto current = script(dir, "zentrova-runtime/ccusage/ccusage", "exit 0");
    EXPECT_EQ(CCUsageRunner::locate(dir.path(), {}), current);
    auto named = script(dir, "elsewhere/tool", "exit 0");
    EXPECT_EQ(CCUsageRunner::locate(dir.path(), {{"ZENTROVA_CCUSAGE_PATH", named}}), named);
    EXPECT_FALSE(CCUsageRunner::locate(std::nullopt, {}));

    CCUsageRunner none(std::nullopt, seconds(5), platform::SystemSleeper::shared());
    EXPECT_EQ(codeOf(failureOf<CCUsageReports>([&] { return none.collect(system_clock::now(), "UTC"); })),
              CCUsageError::Code::notBundled);
}

TEST(CCUsageRunnerTest, OutcomesOfOneRun) {
    zentrova::testing::TempDir dir;
    auto before = runFolders();
    const ScopedVariable zone("TZ", "Asia/Shanghai");
    ::setenv("ZENTROVA_SECRET_OF_THE_PARENT", "x", 1);
    CCUsageRunner env(script(dir, "env", "env | sort"), seconds(20), platform::SystemSleeper::shared());
    auto output = run(env, {}, {{"PATH", "/bin"}});
    EXPECT_NE(output.find("PATH=/bin\n"), std::string::npos);
    EXPECT_NE(output.find("TZ=Asia/Shanghai\n"), std::string::npos);
    EXPECT_NE(output.find("NO_COLOR=1\n"), std::string::npos);
    EXPECT_EQ(output.find("ZENTROVA_SECRET_OF_THE_PARENT"), std::string::npos);
    ::unsetenv("ZENTROVA_SECRET_OF_THE_PARENT");

    CCUsageRunner nice(script(dir, "nice", "cut -d' ' -f19 /proc/$$/stat"), seconds(20),
                       platform::SystemSleeper::shared());
    EXPECT_EQ(run(nice), "15\n");
    CCUsageRunner silent(script(dir, "silent", "exit 0"), seconds(20), platform::SystemSleeper::shared());
    EXPECT_EQ(codeOf(failureOf<std::string>([&] { return silent.run({}, {}); })),
              CCUsageError::Code::emptyOutput);
    CCUsageRunner failing(script(dir, "failing", "echo oops >&2; echo out; exit 3"), seconds(20),
                          platform::SystemSleeper::shared());
    try {
        run(failing);
        ADD_FAILURE();
    } catch (const CCUsageError& e) {
        EXPECT_EQ(e, CCUsageError::exitStatus(3));
    }
    CCUsageRunner missing((dir.path() / "absent").string(), seconds(20), platform::SystemSleeper::shared());
    EXPECT_EQ(codeOf(failureOf<std::string>([&] { return missing.run({}, {}); })),
              CCUsageError::Code::launchFailed);
    // Output past the limit is not loaded.
    CCUsageRunner huge(script(dir, "huge", "head -c 67108865 /dev/zero"), seconds(60),
                       platform::SystemSleeper::shared());
    EXPECT_EQ(codeOf(failureOf<std::string>([&] { return huge.run({}, {}); })),
              CCUsageError::Code::emptyOutput);
    EXPECT_EQ(runFolders(), before) << "every run removes its folder";
}

TEST(CCUsageRunnerTest, TheTimeLimitStopsTheWholeGroup) {
    zentrova::testing::TempDir dir;
    CCUsageRunner sleeper(script(dir, "sleeper", "sleep 30 & echo started; wait"), milliseconds(300),
                          platform::SystemSleeper::shared());
    auto started = steady_clock::now();
    EXPECT_EQ(codeOf(failureOf<std::string>([&] { return sleeper.run({}, {}); })),
              CCUsageError::Code::timedOut);
    EXPECT_LT(steady_clock::now() - started, seconds(4));

    CCUsageRunner stubborn(script(dir, "stubborn", "trap '' TERM; echo x; while :; do sleep 0.1; done"),
                           milliseconds(200), platform::SystemSleeper::shared());
    started = steady_clock::now();
    EXPECT_EQ(codeOf(failureOf<std::string>([&] { return stubborn.run({}, {}); })),
              CCUsageError::Code::timedOut);
    auto took = steady_clock::now() - started;
    EXPECT_GE(took, seconds(5)) << "SIGKILL follows after the delay";
    EXPECT_LT(took, seconds(15));
}

TEST(CCUsageRunnerTest, CollectRunsTheFourCommandLines) {
    zentrova::testing::TempDir dir;
    auto log = dir.path() / "calls";
    auto tool = script(dir, "tool",
                       "echo \"$*\" >> '" + log.string() +
                           "'\ncase \"$1 $2\" in\n"
                           "  '--version ') echo 'ccusage 18.0.11';;\n"
                           "  'claude blocks') [ -f '" +
                           (dir.path() / "fail-blocks").string() +
                           "' ] && exit 2; echo '{\"blocks\":[]}';;\n"
                           "  *) echo \"{\\\"report\\\":\\\"$2\\\"}\";;\nesac");
    CCUsageRunner runner(tool, seconds(20), platform::SystemSleeper::shared());
    auto now = sys_days(2026y / September / 27) + hours(4);
    auto reports = runAsync<CCUsageReports>([&] { return runner.collect(now, "Asia/Shanghai"); });
    EXPECT_EQ(reports.version, "18.0.11");
    EXPECT_EQ(reports.daily, "{\"report\":\"daily\"}\n");
    EXPECT_EQ(reports.sessions, "{\"report\":\"session\"}\n");
    EXPECT_EQ(reports.blocks, "{\"blocks\":[]}\n");
    std::ifstream in(log);
    std::string calls((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(calls, "--version\n"
                     "claude daily --json --offline --since 20260911 --timezone Asia/Shanghai\n"
                     "claude session --json --offline --since 20260911 --timezone Asia/Shanghai\n"
                     "claude blocks --active --json --offline --timezone Asia/Shanghai\n");
    dir.write("fail-blocks", "");
    EXPECT_EQ(codeOf(failureOf<CCUsageReports>([&] { return runner.collect(now, "Asia/Shanghai"); })),
              CCUsageError::Code::failed);
}
