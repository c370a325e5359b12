#pragma once
// A folder of a test's seen as /tmp by a command the test starts, the real /tmp hidden from it, while
// the source tree, the build tree and what else the command needs stay at their own paths: a checkout
// (or a test root) under /tmp is not hidden with the rest.

#include <filesystem>
#include <string>
#include <vector>

namespace zentrova::testing {

/// `folder` as /tmp for the command that follows `step()`, in the command's own mount namespace.
/// Kept in sight at their own paths there: the source tree, the build tree and `kept` (folders or
/// files). For each of those that lies under /tmp the object makes a mount point in `folder` at its
/// place (the folders on the way with the real ones' owner and mode) and removes what it made when it
/// goes: once the command has ended, the folder holds only what the command left in it.
class PrivateTmp {
public:
    explicit PrivateTmp(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& kept = {});
    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;
    ~PrivateTmp();

    /// The words to put before the command, run as root in a mount namespace of the command's own
    /// (as `unshare --mount` or `--mount-proc` makes one): a shell that mounts the kept paths in the
    /// folder and the folder over /tmp, none of it reaching another namespace, and then becomes the
    /// command. It ends with status 125 before mounting anything when it runs in the test's own mount
    /// namespace, and when a mount fails (mount's message on its standard error).
    const std::vector<std::string>& step() const { return step_; }

private:
    /// Makes the mount points of `paths` in `folder` and names each with its source in the step.
    void keepInSight(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& paths);
    void removeMade() noexcept;

    std::vector<std::string> step_;
    /// What the object made in the folder, each before what it made inside it.
    std::vector<std::filesystem::path> made_;
};

} // namespace zentrova::testing
