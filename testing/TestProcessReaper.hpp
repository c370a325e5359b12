#pragma once
// Nothing a test binary started outlives it. Every process a test starts inherits the binary's private
// root in its environment (HOME, TMPDIR and the XDG folders lie in it), and so do the processes those
// start, wherever they are re-parented when their parent ends first. A process whose environment names
// the root therefore belongs to this test binary, and no other process does: another binary running
// beside it has a root of its own. The test main ends them all once the tests have run, and a
// watchdog outside the binary's process tree does the same when the binary ended otherwise (killed
// at a time-out, crashed).

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zentrova::testing {

struct TestProcessReaper {
    /// Whether an environment as /proc/<pid>/environ holds it (NUL-separated "NAME=value" entries)
    /// names `root`: a value that is the root or a path below it, whole or as one entry of a
    /// colon-separated list (PATH). A folder whose name only begins with the root's is another folder.
    static bool environmentNames(std::string_view environment, std::string_view root);

    /// The processes other than this one whose environment names `root` now, in pid order.
    static std::vector<pid_t> processesNaming(const std::filesystem::path& root);

    struct Ended {
        pid_t pid = 0;
        /// Its command name (/proc/<pid>/comm), for the line that tells of it.
        std::string command;
        /// False when it had not ended yet once the wait was over.
        bool gone = false;
    };
    /// Ends every process other than this one whose environment names `root`: each is stopped first
    /// (SIGSTOP), and the processes are looked for again until a look finds none that runs, so none
    /// forks meanwhile; then all are killed and waited for, at most `patience` in all. They are held
    /// by pidfds from before the first signal, so a pid taken again by another process is never
    /// signalled. What it ended, in the order it found them.
    static std::vector<Ended>
    endProcessesNaming(const std::filesystem::path& root,
                       std::chrono::milliseconds patience = std::chrono::seconds(10));

    /// Starts the watchdog of this process (testing/reaper), which leaves this process's tree at once
    /// (a session of its own, left to init), so that a kill of the tree does not reach it, and holds a
    /// pidfd of this process and nothing else of it. Once this process has ended, however it ended,
    /// the watchdog ends whatever still names `root` and then ends itself. Returns once it runs; false
    /// when it could not be started.
    static bool watchFromOutside(const std::filesystem::path& root);
};

} // namespace zentrova::testing
