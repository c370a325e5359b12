#pragma once
// What a start or a look of Zentrova tells the user, one line in the interface's language, where it
// does not run beside a copy or cannot say whether one runs: why, and what to do.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace zentrova::app {

class InstanceLines {
public:
    /// Why a start could not have the copy shown.
    enum class Why {
        /// The copy did not take the request within the patience.
        busy,
        /// The copy had not ended within `quitPatience` of beginning to quit.
        stillQuitting,
        /// A name of this user on this folder names a process in another pid namespace (a container).
        unreachable,
        /// A name of this user on this folder names a live process that /proc hides from this start
        /// (hidepid): it may be the copy, and it cannot be asked.
        hiddenCopy,
        /// The same, where /proc shows another pid namespace's pids.
        copyBehindOtherPids,
        /// No /proc is mounted here: a name of this user on this folder, or a held lock, cannot be placed
        /// nor its process confirmed.
        noProc,
        /// A process of this user holds the lock and no copy of the folder can be found: `holder`.
        lockHeld,
        /// The lock's holder is a copy of this user with names of another path: the folder was moved
        /// here while it ran.
        movedHere,
        /// A copy of this user on this folder runs in another network namespace, whose names this start
        /// cannot ask: `holder`.
        otherNetwork,
        /// The lock is held by a process whose user neither the kernel nor /proc tells this start: it
        /// may be this user's copy.
        holderOwnerUnknown,
        /// The lock is held and no holder can be seen from here: a process in another pid namespace, say.
        holderUnseen,
        /// The lock is held and this /proc has no table of locks to name its holder (subset=pid).
        noLocksTable,
        /// The lock is held and the kernel's socket table cannot be read here.
        noTable,
        /// No lock can be taken and the names cannot keep one copy either (no socket table, or no name).
        noLock,
        /// The data folder (or the folder it would be made in) belongs to another user than this start's.
        othersFolder,
        /// A look cannot tell whether the data folder, which shows another user as its owner, is this
        /// user's without making a file in it.
        ownersUnknown,
    };

    /// What a line names.
    struct Facts {
        /// The data folder.
        std::filesystem::path folder;
        /// The process that holds the folder or its lock (0 where none can be seen), and its command
        /// name (empty where /proc hides it).
        pid_t holder = 0;
        std::string program;
        /// The errno of a lock that could not be taken.
        int lockError = 0;
        /// The folder of another user a start does not run on, and that user.
        std::filesystem::path othersFolder;
        uid_t othersUid = 0;
    };

    /// The line for `why`, beginning "zentrova: ".
    static std::string unanswered(Why why, const Facts& facts);
    /// A system error as the lines give it: in the interface's language for those a user meets at a
    /// data folder (EACCES, EPERM, ELOOP, EROFS, ENOSPC, EIO), the system's own words for the others.
    static std::string errorText(int cause);
};

} // namespace zentrova::app
