/*
 * Checks the texts that explain to the user why the daemon stopped or was not started. The
 * description of an exit combines the exit code, the last log line, a lock holder and a full disk,
 * and the table fixes which of them wins when several are given. Other tests cover the parts that
 * feed it: the sentence about the lock holder, and the last log line, taken from a string or from
 * the tail of a file. The last test covers the texts for a start that is blocked beforehand.
 */
#include "app/Daemon/DaemonExitReason.hpp"

#include "app/Daemon/DaemonStartBlock.hpp"
#include "app/Localization/AppResources.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using Holder = DaemonLockFile::HeldMarker;
using zentrova::domain::ZVLanguage;

TEST(DaemonExitReasonTest, DescribesAnExitInTheInterfacesLanguage) {
    const std::string L = "Error: connect ECONNREFUSED";
    const std::string damaged = "fatal: daemon settings file is damaged (see above)";
    const Holder unresponsive{4242, std::nullopt, "unresponsive"};
    const std::filesystem::path home = "/home/u/.zentrova";
    struct Case {
        std::int32_t code;
        std::optional<std::string> lastLine;
        std::optional<Holder> holder;
        std::optional<std::filesystem::path> fullDisk;
        std::string chinese;
        std::string english;
    };
    // The rows fix the order of precedence. With exit 75 a known holder wins over the full disk
    // and the log line, and with exit 1 it wins over the damaged settings line. Without a holder,
    // a full disk explains exit 1. Exit 0 ignores the full disk, and exit 3 ignores the holder. An
    // empty last line adds no "Last log line" part, just like a missing one.
    const std::vector<Case> cases{
        {0, std::nullopt, std::nullopt, std::nullopt,
         "后台服务退出（exit 0：已有同版本的后台服务在运行，或它被正常停止）",
         "The background service exited (exit 0: a background service of the same version is already "
         "running, "
         "or it was stopped normally)"},
        {137, L, std::nullopt, std::nullopt, "后台服务异常退出（exit 137）。最后一行日志：" + L,
         "The background service exited unexpectedly (exit 137). Last log line: " + L},
        {75, L, unresponsive, home,
         "旧的后台服务（进程 4242）没有响应但仍占着锁。点「重启后台服务」会停止它并重新启动。",
         "An old background service (process 4242) does not respond but still holds the lock. \"Restart "
         "Background Service\" stops it and starts again."},
        {75, L, std::nullopt, std::nullopt,
         "后台服务无法启动（exit 75：另一个后台服务仍占用着锁）。最后一行日志：" + L,
         "The background service cannot start (exit 75: another background service still holds the lock). "
         "Last "
         "log line: " +
             L},
        {1, damaged, Holder{7, "1.2.7", "running"}, std::nullopt,
         "另一个后台服务（进程 7（版本 1.2.7））正在占用锁。点「重启后台服务」会停止它并重新启动。",
         "Another background service (process 7 (version 1.2.7)) holds the lock. \"Restart Background "
         "Service\" "
         "stops it and starts again."},
        {1, damaged, std::nullopt, std::nullopt,
         "后台服务无法启动（设置文件已损坏，见上方提示）。最后一行日志：" + damaged,
         "The background service cannot start (the settings file is damaged, see the notice above). Last log "
         "line: " +
             damaged},
        {1, std::string(), std::nullopt, std::nullopt,
         "后台服务无法启动（exit 1：无法获得 daemon 锁，另一个后台服务可能仍在占用，或启动过程出错）",
         "The background service cannot start (exit 1: the daemon lock could not be taken; another "
         "background "
         "service may still hold it, or the start failed)"},
        // A full disk is the cause of a failed exit, whatever the log's (old) last line says.
        {1, L, std::nullopt, home, "后台服务无法启动（磁盘已满：/home/u/.zentrova 所在的磁盘没有剩余空间）",
         "The background service cannot start (disk full: no space left on the disk that holds "
         "/home/u/.zentrova)"},
        {0, std::nullopt, std::nullopt, home,
         "后台服务退出（exit 0：已有同版本的后台服务在运行，或它被正常停止）",
         "The background service exited (exit 0: a background service of the same version is already "
         "running, "
         "or it was stopped normally)"},
        {3, std::nullopt, unresponsive, std::nullopt, "后台服务异常退出（exit 3）",
         "The background service exited unexpectedly (exit 3)"},
    };
    // The same inputs run in both languages, so the choice of the reason cannot depend on the
    // language.
    for (const auto& c : cases) {
        EXPECT_EQ(DaemonExitReason::describe(c.code, c.lastLine, c.holder, c.fullDisk, ZVLanguage::zhHans),
                  c.chinese)
            << c.code;
        EXPECT_EQ(DaemonExitReason::describe(c.code, c.lastLine, c.holder, c.fullDisk, ZVLanguage::en),
                  c.english)
            << c.code;
    }
}

TEST(DaemonExitReasonTest, NamesTheLockHolder) {
    // An empty version still counts as given and leaves its brackets in the text; only a missing
    // one drops them. The state "starting" asks the user to wait, while "running" goes straight to
    // the restart.
    EXPECT_EQ(DaemonExitReason::lockHolderSentence({9, "", "starting"}, ZVLanguage::zhHans),
              "另一个后台服务（进程 9（版本 ））正在启动，请稍候；若一直没有好转，点「重启后台服务」。");
    EXPECT_EQ(DaemonExitReason::lockHolderSentence({9, std::nullopt, "running"}, ZVLanguage::zhHans),
              "另一个后台服务（进程 9）正在占用锁。点「重启后台服务」会停止它并重新启动。");
    EXPECT_EQ(DaemonExitReason::lockHolderSentence({9, "2.0", "starting"}, ZVLanguage::en),
              "Another background service (process 9 (version 2.0)) is starting; please wait. If nothing "
              "changes, click \"Restart Background Service\".");
}

TEST(DaemonExitReasonTest, TakesTheLastNonBlankLineTrimmedAndCut) {
    // The lines after the second hold only white space and are skipped; the carriage return is
    // trimmed along with the tab and the spaces.
    EXPECT_EQ(DaemonExitReason::lastLine("first\n  second line\t \r\n \n\t\n"), "second line");
    // U+2028 separates the lines here and U+0085 is trimmed from the end. The literal is split
    // because "b" is a hex digit and would otherwise become part of the \xA8 escape.
    EXPECT_EQ(DaemonExitReason::lastLine("a\xE2\x80\xA8"
                                         "b\xC2\x85"),
              "b");
    EXPECT_EQ(DaemonExitReason::lastLine(" \n\t \n"), std::nullopt);
    EXPECT_EQ(DaemonExitReason::lastLine(""), std::nullopt);
    // A byte that is not valid UTF-8 becomes U+FFFD, so the result can be shown as text.
    EXPECT_EQ(DaemonExitReason::lastLine("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
    // 300 user-perceived characters: a flag is one character of eight bytes.
    std::string flags;
    // Each flag is two code points of four bytes. One more than the limit is built, and 300 whole
    // flags have to remain, 2400 bytes; counting bytes or code points would cut much earlier.
    for (int i = 0; i < 301; ++i)
        flags += "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    EXPECT_EQ(DaemonExitReason::lastLine(flags)->size(), 300u * 8);
}

TEST(DaemonExitReasonTest, ReadsTheLastLineWithinTheWindow) {
    zentrova::testing::TempDir dir;
    // The file has 11 + 500 + 1 = 512 bytes. The large window holds all of it, so the 500
    // characters are cut to 300. A window of 100 bytes holds 99 of them and the newline, so 99
    // come back.
    auto file = dir.write("daemon.log", "early line\n" + std::string(500, 'x') + "\n");
    EXPECT_EQ(DaemonExitReason::readLastLine(file, 16384)->size(), 300u);
    EXPECT_EQ(DaemonExitReason::readLastLine(file, 100), std::string(99, 'x'));
    // An empty file and a missing one both give no line, and neither is an error.
    EXPECT_EQ(DaemonExitReason::readLastLine(dir.write("empty.log", ""), 100), std::nullopt);
    EXPECT_EQ(DaemonExitReason::readLastLine(dir / "missing.log", 100), std::nullopt);
}

TEST(DaemonExitReasonTest, StartBlocksHaveTheirTexts) {
    // Both sides are looked up in the same current language, so these checks hold whatever it is.
    EXPECT_EQ(DaemonStartBlock::notPaired().message(),
              AppResources::tr("尚未配对，后台服务不会启动。请点「重新配对」。"));
    EXPECT_EQ(DaemonStartBlock::noRuntime().message(),
              AppResources::tr("找不到后台服务的可执行文件。请先安装后台服务组件，再点「重启后台服务」。"));
    EXPECT_EQ(
        DaemonStartBlock::versionMismatch("1.0.0").message(),
        AppResources::tr("后台服务版本 %@ 与应用需要的版本不一致。请点「重启后台服务」更新。", {"1.0.0"}));
    // Names the language, so that the translation itself and the filled-in %@ are checked against
    // fixed text.
    EXPECT_EQ(
        AppResources::tr(ZVLanguage::en, "后台服务版本 %@ 与应用需要的版本不一致。请点「重启后台服务」更新。",
                         {"1.0.0"}),
        "The background service's version 1.0.0 is not the one the app needs. Click \"Restart Background "
        "Service\" to update it.");
}
