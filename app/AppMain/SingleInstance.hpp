#pragma once
// One tray application per data folder. The start that runs holds, for as long as it lives, an flock
// on the data folder itself (a lock file in it where the file system cannot lock a folder), which
// alone keeps a second copy out, and unix sockets in the kernel's abstract namespace on which it
// listens, through which a later start asks it to show itself. Nothing of it lies in a folder, so what
// a user does to the data folder while the application runs (moving it aside, removing it, putting it
// or a copy of it back) leaves every later start an answer, and the running one makes nothing again
// in the user's folders.
//
// Its names: one of its own, drawn at random by the start that runs and kept in this user's keyring
// of the kernel under the folder's path, which no other user can read, so no other user can take it
// before it is bound; and the public ones, named after the user and the folder's path, for a start
// that cannot read the keyring. Any process can bind a public name first: a name another user holds
// is left out (its holder told by the kernel's socket table, or, where that cannot be read, a holder
// that does not answer within a second), and only a peer of the same user is heard, on both sides.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentrova::platform {
class MainQueue;
class Sleeper;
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
        /// network namespace, or another user holds the names). This start must not run.
        unanswered,
    };

    /// What a look at the instance found (`look`).
    enum class Presence {
        /// No copy runs on the folder.
        none,
        /// A copy runs (and, when asked to, took the request to show itself).
        running,
        /// A copy holds the folder but could not be asked within the patience given.
        unanswered,
    };

    /// The instance's folder: the application's data folder. A test process whose sandbox is not
    /// kept (its data folder is named after its pid) takes $XDG_RUNTIME_DIR/Zentrova when that is a
    /// sound runtime folder (see RuntimeFolder) in a temporary folder, where the starts of one test
    /// meet; an unsound one is logged.
    static std::filesystem::path defaultDirectory();

    /// The public abstract socket names (without the leading NUL) of the instance of `directory`, as
    /// this user: the one of the folder's canonical path while it resolves, so that every spelling of
    /// one folder meets, then the one of the path as given (absolute, lexically normal) where that
    /// differs, which a start still computes once a link on the way leads nowhere. Each is
    /// "zentrova/<uid>/<16 hex digits of FNV-1a over the path>"; the keyring keeps the running
    /// instance's own name under "zentrova-instance:<uid>/<the same digits>".
    static std::vector<std::string> namesFor(const std::filesystem::path& directory);

    explicit SingleInstance(std::filesystem::path directory);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    /// Takes its name out of the keyring, then gives the names and the folder lock up.
    ~SingleInstance();

    /// Decides this start before anything else runs: makes the data folder when it is absent, takes
    /// its lock, asks a copy of this user that still holds the names (the folder was moved or put back
    /// under it), then binds its names and listens at once, so that a start racing this one finds them
    /// (its requests wait in the backlog until `listen`). A start that finds the folder locked asks
    /// the holder for up to `patience`. A name another user holds is logged and left out, so a start
    /// that holds the folder lock runs within about a second whatever another user does with the
    /// names; a folder that cannot be opened is logged and the names decide. Blocks.
    Start start(std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// For a process that never runs the application itself (the command line's "--hand-over" and
    /// "--is-running"): whether a copy runs on the folder, by its lock and its names, asking it to show
    /// itself when `showIt`. Makes nothing; the folder's lock is held only for a look. Blocks for up to
    /// `patience` while a copy holds the folder but does not answer.
    Presence look(bool showIt, std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// Serves later starts on `mainQueue` (which outlives this): `onReopen` runs there for every one.
    /// The requests are read off the main queue, and another user's connections are closed a few at a
    /// time (a wake of nothing else is followed by a pause on `sleeper`), so a peer that connects and
    /// says nothing, or a flood of them, holds nothing up. False unless `start` answered first with a
    /// name bound.
    bool listen(platform::MainQueue& mainQueue, std::shared_ptr<platform::Sleeper> sleeper,
                std::function<void()> onReopen);

    const std::filesystem::path& directory() const { return directory_; }
    /// The names this instance listens on once `start` answered first: its own first, where it has one.
    const std::vector<std::string>& names() const;
    /// What a start that ended `unanswered` (or a look that found the copy `unanswered`) tells the
    /// user, one line.
    std::string unansweredMessage() const;

private:
    struct State;
    std::filesystem::path directory_;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
