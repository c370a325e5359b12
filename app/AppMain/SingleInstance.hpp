#pragma once
// One tray application per data folder. The start that runs holds two locks for as long as it
// lives: an flock on the data folder itself (a lock file in it where the file system cannot lock a
// folder), and a unix socket in the kernel's abstract namespace named after the user and the
// folder's path, on which it listens. A later start that meets either one asks the holder over that
// socket to show itself and ends. The kernel holds the name for the process that bound it and frees
// it when that process ends, however it ends; nothing of it lies in a folder, so what a user does to
// the data folder while the application runs (moving it aside, removing it, putting it or a copy of
// it back) or a clean-up of /tmp does leaves every later start an answer, and the running one makes
// nothing again in the user's folders. Only a peer of the same user is heard, on both sides.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class MainQueue;
} // namespace zentrova::platform

namespace zentrova::app {

class SingleInstance {
public:
    /// The lock file in the data folder where its file system cannot lock a folder.
    static constexpr const char* lockName = "instance.lock";

    enum class Start {
        /// This process holds the instance: it runs the application.
        first,
        /// Another process holds the instance and took the request to show itself.
        handedOver,
        /// Another process holds the data folder but could not be asked within the patience given (it
        /// does not answer, or runs where this start cannot reach it: as another user, in another
        /// network namespace). This start must not run.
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

    /// The abstract socket names (without the leading NUL) of the instance of `directory`, as this
    /// user: the one of the folder's canonical path while it resolves, so that every spelling of one
    /// folder meets, then the one of the path as given (absolute, lexically normal) where that differs,
    /// which a start still computes once a link on the way leads nowhere. Each is
    /// "zentrova/<uid>/<16 hex digits of FNV-1a over the path>".
    static std::vector<std::string> namesFor(const std::filesystem::path& directory);

    explicit SingleInstance(std::filesystem::path directory);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    /// Gives the names and the folder lock up.
    ~SingleInstance();

    /// Decides this start before anything else runs: makes the data folder when it is absent, takes
    /// its lock, then binds the names and listens at once, so that a start racing this one finds them
    /// (its requests wait in the backlog until `listen`). A start that finds the folder locked, or a
    /// name bound by a process of this user, lets go of what it took and asks the holder, for up to
    /// `patience`. A name held by another user (or by a socket that takes no connections) is logged
    /// and left out, and the folder lock decides without it; a folder that cannot be opened is logged
    /// and the names decide. Blocks.
    Start start(std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// Serves later starts on `mainQueue` (which outlives this): `onReopen` runs there for every one.
    /// The requests are read off the main queue, so a peer that connects and says nothing holds
    /// nothing up. False unless `start` answered first with a name bound.
    bool listen(platform::MainQueue& mainQueue, std::function<void()> onReopen);

    const std::filesystem::path& directory() const { return directory_; }
    /// The names this instance listens on once `start` answered first.
    const std::vector<std::string>& names() const;

private:
    struct State;
    std::filesystem::path directory_;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
