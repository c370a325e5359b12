#pragma once
// One tray application per data folder. The start that takes the instance's two locks is the
// running one and listens on a unix socket beside the folder's lock; a start that finds either taken
// lets both go, connects, asks the running one to show itself and ends. The locks: an flock on the
// data folder itself (a lock file in it where the file system cannot lock a folder), and one on a
// file named after the folder's path in a short folder of the user's own, which stays when the data
// folder is moved aside or removed while the instance runs. Only a peer of the same user is heard,
// and only the lock holder binds or removes the socket. A folder too deep for a socket's address (a
// deep home, a kept test sandbox) keeps its lock, and the socket goes to the short folder under a
// name made from the folder's path. Whatever the environment says of a runtime folder, every start
// on one data folder meets the same locks and finds the same socket; a data folder, socket or lock
// file removed while the instance runs is made again by it, and a later start hands over to it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class MainQueue;
} // namespace zentrova::platform

namespace zentrova::app {

class SingleInstance {
public:
    static constexpr const char* socketName = "instance.sock";
    static constexpr const char* lockName = "instance.lock";

    enum class Start {
        /// This process holds the lock: it runs the application.
        first,
        /// Another process holds the lock and took the request to show itself.
        handedOver,
        /// Another process holds the lock but did not listen within the patience given.
        unanswered,
    };

    /// The instance's folder: the application's data folder. A test process whose sandbox is not
    /// kept (its data folder is named after its pid) takes $XDG_RUNTIME_DIR/Zentrova when that is a
    /// sound runtime folder (see runtimeFolderProblem) in a temporary folder, where the starts of one
    /// test meet; an unsound one is logged.
    static std::filesystem::path defaultDirectory();

    /// The runtime folder of this user when the desktop gives none (for Qt and the children):
    /// /tmp/zentrova-runtime-<uid>, the same for every start whatever TMPDIR says. scripts/run-local
    /// names the same one.
    static std::filesystem::path userRuntimeFolder();
    /// Why `folder` cannot serve as this user's runtime folder, or none: it must be an absolute path
    /// to a folder (not a link) that this user owns with mode 0700, as the desktop makes it.
    static std::optional<std::string> runtimeFolderProblem(const std::filesystem::path& folder);
    /// A process given no XDG_RUNTIME_DIR gets userRuntimeFolder (made 0700 when absent) there, for
    /// itself and its children. One that is not sound is logged and left out. Does nothing in a test
    /// process, whose runtime folder stays its test's.
    /// Edits the environment: only before any other thread runs.
    static void provideRuntimeFolder();

    /// `shortFolder`: where the path lock goes, and the socket when `directory` is too deep for it (see
    /// socketPathFor).
    explicit SingleInstance(std::filesystem::path directory,
                            const std::filesystem::path& shortFolder = shortSocketFolder());
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    /// The lock holder removes its socket (unless something else lies there now), then gives the
    /// lock up.
    ~SingleInstance();

    /// Decides this start before anything else runs. With both locks taken, the socket is bound at
    /// once, so that a start racing this one finds it (its requests wait in the socket's backlog until
    /// `listen`). While another process holds either lock, asks it to show itself, waiting up to
    /// `patience` for its socket; locks given up meanwhile are taken. A folder lock that cannot be
    /// taken at all (its folder cannot be made) is logged and counts as first, without a socket; a
    /// path lock that cannot be (its short folder is not the user's alone) is logged and left out.
    /// Blocks.
    Start start(std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// Serves later starts on `mainQueue` (which outlives this): `onReopen` runs there for every one.
    /// The requests are read off the main queue, so a peer that connects and says nothing holds
    /// nothing up. From now on what is removed (the data folder, the socket with its folder, a lock
    /// file) is made again and locked again once the removals settle (a few hundred ms). False
    /// unless `start` answered first with a socket bound.
    bool listen(platform::MainQueue& mainQueue, std::function<void()> onReopen);

    const std::filesystem::path& socketPath() const { return path_; }

    /// Where the socket of the instance locked in `directory` listens: beside the lock when that
    /// path fits a socket's address, else `shortFolder`/<a hash of `directory`>.sock. Every start on
    /// one folder computes the same path. The path lock is `shortFolder`/<the same hash>.lock.
    static std::filesystem::path socketPathFor(const std::filesystem::path& directory,
                                               const std::filesystem::path& shortFolder);
    /// The short folder for the path locks and for sockets whose own path is too long:
    /// /tmp/zentrova-<uid>.
    static std::filesystem::path shortSocketFolder();

private:
    struct State;
    /// Connects to the running instance and asks it to show itself; true when it took the request.
    bool handOver() const;
    std::filesystem::path directory_;
    std::filesystem::path path_;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
