#pragma once
// One tray application per data folder. The start that runs holds, for as long as it lives, the
// instance lock of the data folder (InstanceLock: an flock that only a process of this user can
// hold), which alone keeps a second copy out; and a unix socket bound in the kernel's abstract
// namespace for each spelling of the folder, which takes no connections and only tells later starts
// where the copy is: "zentrova/<uid>/<digits of the folder's path>/<pid namespace>.<pid>.<start>.
// <random>.<state>". A later start finds those names in the kernel's socket table, which says which
// user made each socket, so only a name of this user's counts, and asks the copy to show itself with
// a signal through a pidfd: the kernel lets no other user signal the copy or its later starts, nor
// connect to anything of it. The copy answers with a signal once it took the request. Nothing of the
// hand-over lies in a folder, so what a user does to the data folder while the application runs
// (moving it aside, removing it, putting it or a copy of it back) leaves every later start an answer,
// and the names and the lock go with the process however it ends.
//
// The state in a copy's names: "starting" until it reads requests (`listen`), which a later start
// waits for as long as it lives; "serving"; and "quitting": a copy that begins to quit stops taking
// requests before anything slow, and a later start waits for that process to end and then runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::platform {
class MainQueue;
} // namespace zentrova::platform

namespace zentrova::app {

class SingleInstance {
public:
    /// The lock file in the data folder (see InstanceLock).
    static constexpr const char* lockName = "instance.lock";
    /// How long a start waits for a quitting copy to end.
    static constexpr std::chrono::seconds quitPatience{60};

    enum class Start {
        /// This process holds the instance: it runs the application.
        first,
        /// The copy that runs took the request to show itself.
        handedOver,
        /// Another process holds the data folder and this start cannot have it shown (it does not
        /// answer, is still quitting, or runs where this start cannot reach it), or nothing would keep
        /// a second copy out (no lock, and no names the starts can read). This start must not run.
        unanswered,
    };

    /// What a look at the instance found (`look`): the decision a start would make, without running.
    enum class Presence {
        /// No copy runs on the folder (or one is quitting): a start would run.
        none,
        /// A copy runs (and, when asked to, took the request to show itself).
        running,
        /// A copy holds the folder but cannot be asked (see `Start::unanswered`).
        unanswered,
    };

    /// The instance's folder: the application's data folder. A test process whose sandbox is not
    /// kept (its data folder is named after its pid) takes $XDG_RUNTIME_DIR/Zentrova when that is a
    /// sound runtime folder (see RuntimeFolder) in a temporary folder, where the starts of one test
    /// meet; an unsound one is logged.
    static std::filesystem::path defaultDirectory();

    /// The beginnings of the instance's names for `directory`, as this user: the folder's canonical
    /// path's while it resolves, so that every spelling of one folder meets, then the path's as given
    /// (absolute, lexically normal) where that differs, which a start still computes once a link on the
    /// way leads nowhere. Each is "zentrova/<uid>/<16 hex digits of FNV-1a over the path>/".
    static std::vector<std::string> namePrefixes(const std::filesystem::path& directory);

    explicit SingleInstance(std::filesystem::path directory);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    /// Gives the names and the lock up.
    ~SingleInstance();

    /// Decides this start before anything else runs: asks the copy of this user that holds a name of
    /// the folder (wherever its folder went since), waits for one that is quitting to end, and
    /// otherwise makes the data folder where it is absent, takes its lock and binds its names at once,
    /// so that a start racing this one finds them (its request waits until `listen`). A copy that does
    /// not answer within `patience`, or a lock held by a process this start cannot ask for that long,
    /// ends it unanswered; so does a lock that cannot be taken where the names cannot keep one copy
    /// either (the socket table cannot be read, or no name can be bound), and, before it makes or
    /// changes anything, a data folder of another user than this process's (or, for a start as root,
    /// another user's folder it would be made in: root with the user's HOME). Blocks. The two signals of
    /// `platform::QueuedSignals::reserve` must be blocked in every thread of the process.
    Start start(std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// For a process that never runs the application itself (the command line's "--hand-over" and
    /// "--is-running"): the decision a start makes, asking the copy to show itself when `showIt` (and
    /// then, like a start, waiting for a quitting copy to end); without `showIt` a quitting copy counts
    /// as none. Makes and replaces nothing; the lock is held only for a look. Another user's data
    /// folder ends it unanswered, as it ends a start. The signals as for `start`.
    Presence look(bool showIt, std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// Serves later starts on `mainQueue` (which outlives this): `onReopen` runs there for the
    /// requests it takes. `quitting` is asked before each answer: once it says so the copy stops
    /// serving, as `stopServing` does. False unless `start` answered first.
    bool listen(platform::MainQueue& mainQueue, std::function<void()> onReopen,
                std::function<bool()> quitting = {});
    /// The copy begins to quit: its names say so from now on, requests not yet taken are answered that
    /// it quits, and none is taken any more. Later starts wait for the process to end and run.
    void stopServing();

    const std::filesystem::path& directory() const { return directory_; }
    /// The names this instance holds once `start` answered first.
    const std::vector<std::string>& names() const;
    /// What a start that ended `unanswered` (or a look that found the copy `unanswered`) tells the
    /// user, one line.
    std::string unansweredMessage() const;
    /// What a start that runs without the instance lock (it cannot be taken here) tells the user on
    /// its standard error, one line; empty when it holds the lock.
    const std::string& lockWarning() const;
    /// What a start that runs tells the user on its standard error where it could not look for a copy
    /// whose data folder moved (no /proc is mounted here: another network namespace's names cannot be
    /// read), one line; empty otherwise.
    const std::string& searchWarning() const;

private:
    /// Whether the data folder is another user's (see `start`): the reason is kept for the message. A
    /// look (`looking`) makes nothing to judge it.
    bool refusesOthersFolder(bool looking);

    struct State;
    std::filesystem::path directory_;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
