#include "app/Daemon/DaemonExitReason.hpp"

#include "app/Daemon/DaemonStartBlock.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using Holder = DaemonLockFile::HeldMarker;

TEST(DaemonExitReasonTest, DescribesAnExit) {
    const std::string L = "Error: connect ECONNREFUSED";
    const std::string damaged = "fatal: daemon settings file is damaged (see above)";
    const Holder unresponsive{4242, std::nullopt, "unresponsive"};
    struct Case {
        std::int32_t code;
        std::optional<std::string> lastLine;
        std::optional<Holder> holder;
        std::string expected;
    };
    const std::vector<Case> cases{
        {0, std::nullopt, std::nullopt, "后台服务退出（exit 0：已有同版本的后台服务在运行，或它被正常停止）"},
        {137, L, std::nullopt, "后台服务异常退出（exit 137）。最后一行日志：" + L},
        {75, L, unresponsive,
         "旧的后台服务（进程 4242）没有响应但仍占着锁。点「重启后台服务」会停止它并重新启动。"},
        {75, L, std::nullopt, "后台服务无法启动（exit 75：另一个后台服务仍占用着锁）。最后一行日志：" + L},
        {1, damaged, Holder{7, "1.2.7", "running"},
         "另一个后台服务（进程 7（版本 1.2.7））正在占用锁。点「重启后台服务」会停止它并重新启动。"},
        {1, damaged, std::nullopt,
         "后台服务无法启动（设置文件已损坏，见上方提示）。最后一行日志：" + damaged},
        {1, std::string(), std::nullopt,
         "后台服务无法启动（exit 1：无法获得 daemon 锁，另一个后台服务可能仍在占用，或启动过程出错）"},
        {3, std::nullopt, unresponsive, "后台服务异常退出（exit 3）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaemonExitReason::describe(c.code, c.lastLine, c.holder), c.expected) << c.code;
}

TEST(DaemonExitReasonTest, NamesTheLockHolder) {
    EXPECT_EQ(DaemonExitReason::lockHolderSentence({9, "", "starting"}),
              "另一个后台服务（进程 9（版本 ））正在启动，请稍候；若一直没有好转，点「重启后台服务」。");
    EXPECT_EQ(DaemonExitReason::lockHolderSentence({9, std::nullopt, "running"}),
              "另一个后台服务（进程 9）正在占用锁。点「重启后台服务」会停止它并重新启动。");
}

TEST(DaemonExitReasonTest, TakesTheLastNonBlankLineTrimmedAndCut) {
    EXPECT_EQ(DaemonExitReason::lastLine("first\n  second line\t \r\n \n\t\n"), "second line");
    EXPECT_EQ(DaemonExitReason::lastLine("a\xE2\x80\xA8"
                                         "b\xC2\x85"),
              "b");
    EXPECT_EQ(DaemonExitReason::lastLine(" \n\t \n"), std::nullopt);
    EXPECT_EQ(DaemonExitReason::lastLine(""), std::nullopt);
    EXPECT_EQ(DaemonExitReason::lastLine("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
    // 300 user-perceived characters: a flag is one character of eight bytes.
    std::string flags;
    for (int i = 0; i < 301; ++i)
        flags += "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    EXPECT_EQ(DaemonExitReason::lastLine(flags)->size(), 300u * 8);
}

TEST(DaemonExitReasonTest, ReadsTheLastLineWithinTheWindow) {
    zentrova::testing::TempDir dir;
    auto file = dir.write("daemon.log", "early line\n" + std::string(500, 'x') + "\n");
    EXPECT_EQ(DaemonExitReason::readLastLine(file, 16384)->size(), 300u);
    EXPECT_EQ(DaemonExitReason::readLastLine(file, 100), std::string(99, 'x'));
    EXPECT_EQ(DaemonExitReason::readLastLine(dir.write("empty.log", ""), 100), std::nullopt);
    EXPECT_EQ(DaemonExitReason::readLastLine(dir / "missing.log", 100), std::nullopt);
}

TEST(DaemonExitReasonTest, StartBlocksHaveTheirTexts) {
    EXPECT_EQ(DaemonStartBlock::notPaired().message(), "尚未配对，后台服务不会启动。请点「重新配对」。");
    EXPECT_EQ(DaemonStartBlock::noRuntime().message(),
              "找不到后台服务的可执行文件。请先安装后台服务组件，再点「重启后台服务」。");
    EXPECT_EQ(DaemonStartBlock::versionMismatch("1.0.0").message(),
              "后台服务版本 1.0.0 与应用需要的版本不一致。请点「重启后台服务」更新。");
}
