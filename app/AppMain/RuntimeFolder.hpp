#pragma once
// The runtime folder (XDG_RUNTIME_DIR) of a login that has none (a container, an ssh login, a shell
// without a login manager): the user's own, /tmp/zentrova-runtime-<uid>, the same for every start
// whatever TMPDIR says, for the desktop toolkit and the application's children. scripts/run-local
// names the same one. The uid in its name is the user's outside the start's user namespace, as its
// uid_map tells it; where that cannot be told, no runtime folder is made.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zentrova::app {

struct RuntimeFolder {
    /// This process's uid as the user namespace above this one knows it (its uid_map): the user's
    /// outside a namespace of its own that maps the user (`unshare -r`, a rootless container), in
    /// which the user is 0; in the first namespace the map says the uid itself. None where the map
    /// cannot be read (no /proc) or does not map this uid: then nothing says whose uid this is outside.
    /// A namespace nested in another maps to the one above it alone, whose uid the map gives: the
    /// kernel shows a process no uid beyond that.
    static std::optional<uid_t> usersUid();
    /// /tmp/zentrova-runtime-<uid>, named by `usersUid`: a start in a user namespace of its own makes
    /// nothing in the name of the uid it has there. None where `usersUid` cannot tell the uid.
    static std::optional<std::filesystem::path> usersOwn();
    /// Why `folder` cannot serve as this user's runtime folder, or none: it must be an absolute path
    /// to a folder (not a link) that this user owns with mode 0700, as the desktop makes it.
    static std::optional<std::string> problem(const std::filesystem::path& folder);
    /// A process given no XDG_RUNTIME_DIR gets `usersOwn` (made 0700 when absent) there, for itself
    /// and its children. One that is not sound, or none where the user's uid cannot be told, is
    /// logged and left out. Does nothing in a test process, whose runtime folder stays its test's.
    /// Edits the environment: only before any other thread runs.
    static void provide();
};

} // namespace zentrova::app
