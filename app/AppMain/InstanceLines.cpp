/*
 * Turns a reason and its facts into the line a user reads. `unanswered` chooses a format by the
 * reason and fills it from one argument list shared by nearly all reasons, whose positions the
 * formats pick from; the two reasons about a folder's owner return early with lists of their own.
 * The errno of a refused lock passes through two parallel switches, `errorText` for what went
 * wrong and `adviceFor` for the remedy. No state is kept between calls.
 */
#include "app/AppMain/InstanceLines.hpp"

#include "app/AppMain/DataFolderOwner.hpp"
#include "app/AppMain/SingleInstance.hpp"
#include "app/Localization/AppResources.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zentrova::app {

namespace {

/// What the user can do about a lock that cannot be taken for `cause`.
std::string adviceFor(int cause) {
    // The cases match those of `errorText`, but the three about who may open the file share one
    // remedy. An errno added to one switch and not the other gets specific words with general
    // advice, or the reverse.
    switch (cause) {
    case EACCES:
    case EPERM:
    case ELOOP:
        return AppResources::tr("请让这个文件夹和其中的 instance.lock 只属于这个用户，再启动 Zentrova。");
    case EROFS:
        return AppResources::tr("请把数据文件夹所在的文件系统以可写方式挂载，再启动 Zentrova。");
    case ENOSPC:
        return AppResources::tr("请腾出一些磁盘空间，再启动 Zentrova。");
    case EIO:
        return AppResources::tr("磁盘或文件系统可能有故障：请先检查它，再启动 Zentrova。");
    default:
        return AppResources::tr("请先解决这个问题，再启动 Zentrova。");
    }
}

} // namespace

std::string InstanceLines::errorText(int cause) {
    // Stays null for an errno without wording of its own, which sends it to strerror below.
    const char* words = nullptr;
    switch (cause) {
    case EACCES:
        words = "没有权限";
        break;
    case EPERM:
        words = "不允许这样操作";
        break;
    // InstanceLock opens the lock file with O_NOFOLLOW, so a link at that path fails with ELOOP;
    // the words name the link rather than a loop.
    case ELOOP:
        words = "它是一个符号链接";
        break;
    case EROFS:
        words = "文件系统是只读的";
        break;
    case ENOSPC:
        words = "磁盘没有剩余空间";
        break;
    case EIO:
        words = "读写磁盘时出错";
        break;
    }
    // Only the texts chosen above are translated. strerror's result is copied into a string at
    // once, since a later call may overwrite its buffer.
    return words != nullptr ? AppResources::tr(words) : std::string(std::strerror(cause));
}

std::string InstanceLines::unanswered(Why why, const Facts& facts) {
    // In the interface's language. A copy shows itself on its tray icon, or in its window where the
    // desktop has no tray: a start cannot tell which, so the lines name both.
    const char* line = "";
    // The cases below that break only choose a format. A plain %@ takes the first argument, the
    // folder; numbered ones may skip arguments, as %3$lld does to reach the holder's pid.
    switch (why) {
    case Why::unreachable:
        line = "另一个 Zentrova 正在使用 %@，但这次启动联系不到它：它在自己的容器里运行。请先退出它，再启动 "
               "Zentrova。";
        break;
    case Why::hiddenCopy:
        // Gives the pid but no program name, because /proc hides the process here.
        line = "%1$@ 正由这个用户的进程 %3$lld 使用，它也许是正在运行的 Zentrova，但这里的 /proc "
               "不让这次启动看到它，所以无法确认并询问它。请从它的托盘图标（桌面没有托盘时，用名为 Zentrova "
               "的窗口）打开它，或退出它后再启动 Zentrova。";
        break;
    case Why::copyBehindOtherPids:
        line = "%1$@ 正由这个用户的进程 %3$lld 使用，它也许是正在运行的 Zentrova，但这里的 /proc "
               "属于另一个进程号命名空间，看不到它，所以无法确认并询问它。请从它的托盘图标（桌面没有托盘时，"
               "用名为 "
               "Zentrova 的窗口）打开它，或退出它后再启动 Zentrova。";
        break;
    case Why::noProc:
        line =
            "%1$@ 正被另一个进程使用，它也许是正在运行的 Zentrova，但这里没有挂载 /proc，这次启动无法确认它，"
            "也无法询问它。请在挂载了 /proc 的地方启动 Zentrova，或先退出正在运行的 Zentrova。";
        break;
    case Why::holderOwnerUnknown:
        line = "%1$@ 的实例锁（instance.lock）由进程 %3$lld（%4$@）持有，它也许是这个用户正在运行的 "
               "Zentrova：这里的 /proc 不显示它属于哪个用户，内核也没有告诉（Linux 6.13 起内核通过 pidfd "
               "告诉）。请先退出那个进程，或在能看到它的 /proc 下再启动 Zentrova。";
        break;
    case Why::busy:
        line = "Zentrova 已在 %@ 上运行，但没有及时回应，可能正忙。请从它的托盘图标打开它（桌面没有托盘时，"
               "用名为 Zentrova 的窗口），或稍后再试。";
        break;
    case Why::stillQuitting:
        // Unnumbered, so it takes the first two arguments in order: the folder, then the patience.
        // The text says seconds, so `quitPatience` has to count in seconds.
        line = "%@ 上的 Zentrova 过了 %lld 秒仍在退出。等它结束后再启动 Zentrova。";
        break;
    case Why::lockHeld:
        line =
            "%1$@ 的实例锁（instance.lock）由这个用户的进程 %3$lld（%4$@）持有，但这次启动找不到可以询问的 "
            "Zentrova。请先退出那个进程，再启动 Zentrova。";
        break;
    case Why::movedHere:
        line = "这个用户的 Zentrova（进程 %3$lld，%4$@）正从这个文件夹原来的路径使用 "
               "%1$@：它运行时文件夹被移到了"
               "这里。请从它的托盘图标（桌面没有托盘时，用名为 Zentrova 的窗口）退出它，再启动 Zentrova。";
        break;
    case Why::otherNetwork:
        line = "这个用户的 Zentrova（进程 %3$lld，%4$@）正在使用 "
               "%1$@，但它在另一个网络命名空间里（沙盒或容器），"
               "这次启动联系不到它。请从它的托盘图标（桌面没有托盘时，用名为 Zentrova "
               "的窗口）打开它，或退出它后再启动 "
               "Zentrova。";
        break;
    case Why::holderUnseen:
        // No pid is given: `holder` is 0 where no holder can be seen, and the line would otherwise
        // name process 0.
        line = "%1$@ 的实例锁（instance.lock）由一个这次启动看不到的进程持有，它也许在另一个进程号命名空间里"
               "（沙盒或容器）。请先退出持有它的进程，再启动 Zentrova。";
        break;
    case Why::noLocksTable:
        line = "%1$@ 的实例锁（instance.lock）被一个进程持有，但这里的 /proc 没有内核的锁表（/proc/locks），"
               "这次启动看不出是谁持有它。请先退出持有它的进程，再启动 Zentrova。";
        break;
    case Why::noTable:
        line =
            "%1$@ 的实例锁（instance.lock）由这个用户的进程 %3$lld（%4$@）持有，但这次启动读不到内核的 unix "
            "套接字表，无法借此找到并询问正在运行的 Zentrova。请从它的托盘图标（桌面没有托盘时，用名为 "
            "Zentrova 的窗口）打开它，或退出它后再启动 Zentrova。";
        break;
    case Why::noLock:
        // The one format that uses the fifth and sixth arguments. With `lockError` EROFS, %5$@
        // becomes the words for a read-only file system and %6$@ the advice to mount it writable.
        line = "无法获取 %1$@ 的实例锁（instance.lock：%5$@），这里也无法用内核的 unix "
               "套接字表找到别的 Zentrova：没有什么能挡住第二个 Zentrova，所以这次启动不运行。%6$@";
        break;
    // The braces keep `advice` in a scope of its own; without them the jump to the next case would
    // cross its initialisation, which C++ rejects.
    case Why::othersFolder: {
        // Nothing of this start's user goes into another user's data folder or home. A start as root
        // is told to start as the folder's user; any other is told of a folder of its own, never to
        // start as root.
        const char* advice =
            ::geteuid() == 0
                ? "%1$@ 属于用户 %2$@（uid %3$lld），而这次启动以用户 %4$@ 运行。Zentrova "
                  "只以数据文件夹所属的用户运行，所以这次启动什么也没改就结束了。请以 %2$@ "
                  "的身份启动 Zentrova（不要用 sudo 或 sudo -E）。"
                : "%1$@ 属于用户 %2$@（uid %3$lld），而这次启动以用户 %4$@ 运行。Zentrova "
                  "只以数据文件夹所属的用户运行，所以这次启动什么也没改就结束了。请用 XDG_DATA_HOME "
                  "给 Zentrova 一个属于 %4$@ 的数据文件夹，或请这台电脑的管理员把这个文件夹交给 %4$@。";
        // Here %2$@ is the owner's name and %3$lld the owner's uid, not the patience and the
        // holder as in the shared list, so this case cannot break and fall into the return at the
        // end.
        return "zentrova: " + AppResources::tr(advice, {facts.othersFolder.string(),
                                                        DataFolderOwner::userName(facts.othersUid),
                                                        static_cast<long long>(facts.othersUid),
                                                        DataFolderOwner::userName(::geteuid())});
    }
    case Why::ownersUnknown:
        // A start judges it by a file it makes there; a look makes nothing in the data folder.
        return "zentrova: " +
               AppResources::tr(
                   "%1$@ 显示属于用户 %2$@（uid %3$lld），但它所在的文件系统不一定记录每个文件的所有者，"
                   "不在其中建文件就判断不出它是不是 %4$@ 的，所以这次查看不作回答。启动 Zentrova "
                   "时会判断这一点。",
                   {facts.othersFolder.string(), DataFolderOwner::userName(facts.othersUid),
                    static_cast<long long>(facts.othersUid), DataFolderOwner::userName(::geteuid())});
    }
    // A holder whose command name /proc hides is named so.
    const auto& program = facts.program;
    // Every argument is computed whatever the reason, so `errorText` and `adviceFor` also run with
    // a `lockError` of 0, and formats that do not name them leave them out. The order is a
    // contract with the formats above: folder, patience, holder, program, error, advice. Inserting
    // one in the middle shifts the numbers they use. The casts match %lld, as pid_t is narrower.
    return "zentrova: " +
           AppResources::tr(line, {facts.folder.string(),
                                   static_cast<long long>(SingleInstance::quitPatience.count()),
                                   static_cast<long long>(facts.holder),
                                   program.empty() ? AppResources::tr("/proc 不显示它的程序名") : program,
                                   errorText(facts.lockError), adviceFor(facts.lockError)});
}

} // namespace zentrova::app
