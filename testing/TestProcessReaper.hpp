#pragma once
// Nothing a test binary started outlives it. The test main points HOME, TMPDIR, the XDG folders and
// ZENTROVA_TEST_ROOT (`rootVariables`) into the binary's private root, every process a test starts
// inherits them, and so do the processes those start, wherever they are re-parented when their
// parent ends first. A process of this user whose environment names the root in one of those
// variables therefore belongs to this test binary. Nothing else does: not another binary running
// beside it, which has a root of its own, not a shell someone opened in the root's folders (PWD) or a
// program that names a file there, and not another user's process (a test that starts one as another
// user has it die with its parent). The test main ends them all once the tests have run, and a
// watchdog outside the binary's process tree ends them and removes the root when the binary ended
// otherwise (killed at a time-out, crashed). A child a test forks without exec is not found so: its
// environment (/proc/<pid>/environ) is the one the binary was started with, before the test main set
// its variables. It is forked through `forkHelper`, and dies with the thread that forked it.

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zentrova::testing {

/// How the name of a test main's private root begins ("zentrova-test-" and six characters of mkdtemp).
inline constexpr std::string_view testRootPrefix = "zentrova-test-";

/// The variable the test main sets to its private root, beside the folders it points there, so that a
/// process a test started with HOME or TMPDIR of its own still carries the root.
inline constexpr const char* testRootVariable = "ZENTROVA_TEST_ROOT";

struct TestProcessReaper {
    /// A variable the test main points into its root for whatever its tests start, and where below the
    /// root it points ("" for the root itself).
    struct RootVariable {
        std::string_view name;
        std::string_view below;
    };
    /// The one list of them: the test main sets each (TestEnvironment) and the reaper reads them.
    static constexpr std::array<RootVariable, 7> rootVariables{{
        {"HOME", "home"},
        {"TMPDIR", "tmp"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {testRootVariable, ""},
    }};

    /// Whether an environment as /proc/<pid>/environ holds it (NUL-separated "NAME=value" entries)
    /// names `root` in one of `rootVariables`: a value that is the root or a path below it. Any other
    /// variable does not count, and a folder whose name only begins with the root's is another folder.
    static bool rootVariablesName(std::string_view environment, std::string_view root);

    /// The processes of this process's (real) user, other than this one, whose environment names
    /// `root` in one of `rootVariables` now, in pid order.
    static std::vector<pid_t> processesNaming(const std::filesystem::path& root);

    struct Ended {
        pid_t pid = 0;
        /// Its command name (/proc/<pid>/comm), for the line that tells of it.
        std::string command;
        /// False when it had not ended yet once the wait was over.
        bool gone = false;
    };
    /// Ends every process `processesNaming` finds: each is stopped first (SIGSTOP), and the processes
    /// are looked for again until a look finds none that runs, so none forks meanwhile; then all are
    /// killed and waited for, at most `patience` in all. They are held by pidfds from before the first
    /// signal and looked at again once held, so a pid taken again by another process is never
    /// signalled. What it ended, in the order it found them.
    static std::vector<Ended>
    endProcessesNaming(const std::filesystem::path& root,
                       std::chrono::milliseconds patience = std::chrono::seconds(10));

    /// A folder as lstat finds it, to know it again.
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
    };
    /// The folder at `path`: a directory (not a link to one) of this process's user whose name begins
    /// with `testRootPrefix`, as a test main's root is; nothing when it is not one.
    static std::optional<Folder> rootFolderAt(const std::filesystem::path& path);
    /// Removes the root at `root` with everything in it (links in it are removed, never followed) when
    /// it is still the folder `seen`, found there by `rootFolderAt` while its binary ran: only that
    /// path, and never a folder made there since. What another process removes meanwhile (the
    /// watchdog of a child test binary, removing its root inside this one) counts as removed.
    /// Whether it removed it.
    static bool removeRoot(const std::filesystem::path& root, const Folder& seen);

    /// Where below a root the folders its tests made outside it are named: a folder a test cannot put
    /// in the root (a signed-in home, which must not lie in a temporary folder) would otherwise
    /// outlive a binary that is killed before it removes it. Each is a link named by the folder's
    /// device and inode ("<device>-<inode>"), so that only the folder seen then is removed.
    static constexpr std::string_view outsideFolders = "outside";
    /// Names `folder`, which the test made and whose name begins with `testRootPrefix`, in `root`'s
    /// `outsideFolders`, for `removeOutside`. Whether it was named.
    static bool nameOutside(const std::filesystem::path& root, const std::filesystem::path& folder);
    /// Takes back what `nameOutside` named for `folder`, once the test removed it itself.
    static void forgetOutside(const std::filesystem::path& root, const std::filesystem::path& folder);
    /// Removes each folder named in `root`'s `outsideFolders` that is still the folder named there (a
    /// directory of this user, not a link, whose name begins with `testRootPrefix`, with that device
    /// and inode), and its name with it.
    static void removeOutside(const std::filesystem::path& root);

    /// fork() for a helper a test runs in a child of this process without exec. The kernel kills the
    /// child (SIGKILL, PR_SET_PDEATHSIG) when the thread that called this ends, not when the test
    /// does: forked on the test's own thread, which runs until the binary ends, the child lives until
    /// the binary ends however it ends, unless the test ends it first; forked on a thread the test
    /// started, it dies as soon as that thread returns. A fork clears the signal, so such a child forks
    /// a helper of its own through this too; a change of user clears it as well. A child whose parent
    /// ended before the signal was asked for ends at once. Returns what fork returns: the child's pid
    /// in the parent, 0 in the child, -1 with errno. With `pid`, the child gets that pid (clone3's
    /// set_tid, which needs root; -1 with EEXIST where another process holds it) through the bare
    /// system call, which runs none of the pthread_atfork handlers fork runs: the C library's locks
    /// (malloc's among them) stay as the other threads held them, so that child keeps to
    /// async-signal-safe calls until it exits.
    static pid_t forkHelper(pid_t pid = 0);

    /// Starts the watchdog of this process (testing/reaper), which leaves this process's tree at once
    /// (a session of its own, left to init), so that a kill of the tree does not reach it, and holds a
    /// pidfd of this process and nothing else of it. Once this process has ended, however it ended,
    /// the watchdog ends whatever still names `root`, removes `root` (`removeRoot`, when the test main
    /// has not removed it already) and then ends itself. Returns once it runs; false when it could not
    /// be started.
    static bool watchFromOutside(const std::filesystem::path& root);
};

} // namespace zentrova::testing
