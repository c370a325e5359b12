#pragma once
// Tells when something changes under a few folders (Linux inotify). Every folder below each root, to
// the root's depth, is watched, and folders made later within that depth join as they appear; a root
// that does not exist yet is looked for again at every `refresh`. A change is reported by calling
// `onChange` on the runtime's reactor thread; many changes may share one call, and a call may come
// for a change that touched nothing a caller cares about. Nothing is promised beyond that: a folder
// that cannot be watched (missing, no permission, the kernel's limit) or changes the kernel dropped
// (a full queue, which is reported as one change) go unseen, so a caller keeps its own pacing.

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zentrova::platform {

class FolderWatch {
public:
    /// A folder and how many levels of folders below it are watched too (0: the folder alone).
    using Root = std::pair<std::filesystem::path, int>;

    /// Starts watching; without inotify the watch simply reports nothing.
    static std::shared_ptr<FolderWatch> start(std::vector<Root> roots, std::function<void()> onChange);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    /// Watches the roots that could not be watched before and now exist.
    void refresh();
    /// The number of folders watched now.
    std::size_t watchedFolders() const;

    struct State;

private:
    explicit FolderWatch(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
