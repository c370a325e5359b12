/*
 * Keeps one inotify descriptor with a watch on each folder found under the roots, and turns
 * batches of its events into calls of a single callback. Starting adds the watches on the calling
 * thread, then hands the descriptor to the reactor thread, where a wait, read, notify cycle rearms
 * itself until the watch is closed. The folder table is shared between that cycle and callers of
 * refresh and the folder count, so a mutex guards it. Pending handlers hold the state by shared
 * pointer, which lets it outlive the FolderWatch object.
 */
#include "platform/watch/FolderWatch.hpp"

#include "platform/runtime/Runtime.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace zentrova::platform {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// What a session file's writer does: appends, new files and folders, renames and removals.
constexpr std::uint32_t watchedEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

} // namespace

struct FolderWatch::State : std::enable_shared_from_this<State> {
    struct Folder {
        fs::path path;
        int depth = 0;
        std::size_t root = 0;
    };

    explicit State(std::vector<Root> r, std::function<void()> change)
        : descriptor(Runtime::reactor())
        , roots(std::move(r))
        , rootWatched(roots.size(), false)
        , onChange(std::move(change)) {}

    asio::posix::stream_descriptor descriptor; // touched only on the reactor thread
    // Stays -1 when inotify could not be started; refresh and the destructor then do nothing with
    // it.
    int fd = -1;
    std::vector<Root> roots;
    mutable std::mutex mutex;
    // Runs parallel to roots: entry i tells whether roots[i] has a watch of its own.
    std::vector<bool> rootWatched;
    // Keyed by watch descriptor, the only thing an event carries to identify its folder.
    std::map<int, Folder> folders;
    std::function<void()> onChange;
    std::atomic<bool> closed{false};

    /// Watches `path` and its folders `depth` levels down; false when `path` itself cannot be watched.
    bool watchTree(const fs::path& path, int depth, std::size_t root) {
        std::error_code ec;
        // Symbolic links are not followed, so a link back to a parent cannot make the walk go
        // round.
        if (!fs::is_directory(path, ec) || fs::is_symlink(path, ec))
            return false;
        const int wd = ::inotify_add_watch(fd, path.c_str(), watchedEvents);
        if (wd < 0)
            return false;
        // The kernel returns the same descriptor when a folder is added twice, so a repeat
        // replaces the entry and adds none.
        folders[wd] = Folder{path, depth, root};
        if (depth > 0) {
            // A folder below that cannot be listed or watched is passed over; the result speaks
            // for this folder alone. With depth 2, children are entered with 1 and grandchildren
            // with 0, where the descent stops.
            for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code entryError;
                if (it->is_directory(entryError) && !it->is_symlink(entryError))
                    watchTree(it->path(), depth - 1, root);
            }
        }
        return true;
    }

    void refresh() {
        if (fd < 0)
            return;
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (!rootWatched[i])
                rootWatched[i] = watchTree(roots[i].first, roots[i].second, i);
    }

    void arm() {
        // Waits for readability only; readEvents does the reading. The captured pointer keeps the
        // state alive while the wait is pending.
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                              [self = shared_from_this()](boost::system::error_code ec) {
                                  if (ec || self->closed)
                                      return;
                                  // The lock is released by the time readEvents returns, so the
                                  // callback may call refresh or watchedFolders, which take the
                                  // same non-recursive mutex.
                                  if (self->readEvents() && !self->closed && self->onChange)
                                      self->onChange();
                                  // Checked again because the callback may have dropped the last
                                  // FolderWatch.
                                  if (!self->closed)
                                      self->arm();
                              });
    }

    /// Reads every queued event; true when any came. New folders within a root's depth join the watch.
    bool readEvents() {
        alignas(inotify_event) std::array<char, 16384> buffer;
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            // The descriptor is non-blocking, so an emptied queue ends the loop with an error
            // result and no wait.
            if (n <= 0)
                break;
            std::lock_guard lock(mutex);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Records vary in length: a 16-byte header with a 16-byte name advances by 32.
                // Moving on here, before any continue, keeps the loop going forward.
                at += ssize_t(sizeof(inotify_event) + event->len);
                any = true;
                // A queue overflow event carries descriptor -1 and matches no folder, but it has
                // already counted as a change.
                const auto folder = folders.find(event->wd);
                if (folder == folders.end())
                    continue;
                if (event->mask & IN_IGNORED) {
                    // The folder went away: a root is looked for again at the next refresh.
                    const Folder gone = folder->second;
                    folders.erase(folder);
                    if (gone.path == roots[gone.root].first)
                        rootWatched[gone.root] = false;
                    continue;
                }
                // The new folder gets one level less than its parent, so a parent at depth 0 adds
                // nothing.
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                    folder->second.depth > 0 && event->len > 0)
                    watchTree(folder->second.path / event->name, folder->second.depth - 1,
                              folder->second.root);
            }
        }
        return any;
    }

    std::size_t count() const {
        std::lock_guard lock(mutex);
        return folders.size();
    }
};

std::shared_ptr<FolderWatch> FolderWatch::start(std::vector<Root> roots, std::function<void()> onChange) {
    auto state = std::make_shared<State>(std::move(roots), std::move(onChange));
    state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->fd >= 0) {
        // Done before the post, so the roots that exist are already watched when start returns.
        state->refresh();
        // The descriptor and its wait belong to the reactor thread.
        asio::post(Runtime::reactor(), [state] {
            boost::system::error_code ec;
            state->descriptor.assign(state->fd, ec);
            if (!ec && !state->closed)
                state->arm();
        });
    }
    return std::shared_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

FolderWatch::FolderWatch(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

FolderWatch::~FolderWatch() {
    // Set before the close is posted, so a handler that runs in between neither calls back nor
    // rearms.
    state_->closed = true;
    if (state_->fd < 0)
        return;
    asio::post(Runtime::reactor(), [state = state_] {
        boost::system::error_code ec;
        // The descriptor is not open if assigning the handle failed, and then the raw handle must
        // be closed directly.
        if (state->descriptor.is_open())
            state->descriptor.close(ec); // closes the inotify descriptor, ending every watch
        else
            ::close(state->fd);
    });
}

void FolderWatch::refresh() {
    state_->refresh();
}

std::size_t FolderWatch::watchedFolders() const {
    return state_->count();
}

} // namespace zentrova::platform
