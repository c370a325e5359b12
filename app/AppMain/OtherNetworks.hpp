#pragma once
// The names that the instance's copies bound in other network namespaces than this process's, where a
// start's own table of sockets shows none of them (a start in a namespace of its own, as
// `unshare -r -n` makes). A copy holds an flock (its instance lock, wherever its folder went
// meanwhile), so the pids the kernel's table of locks shows with one are where to look: /proc shows
// each one's network namespace and that namespace's table of unix sockets
// (/proc/<pid>/net/unix) to a process of the user in any namespace. That table does not say who bound
// a name.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentrova::app {

class OtherNetworks {
public:
    /// A taker of an flock in another network namespace than this process's, and the names beginning
    /// with the prefix asked for that its namespace shows.
    struct Taker {
        pid_t pid = 0;
        std::vector<std::string> names;
    };

    /// Every such taker, this process aside; none where /proc does not speak this pid namespace's pids
    /// or hides this process's own namespace. Each namespace's table is read once a read; the last
    /// read's answer stands while the table of locks shows the same takers, for up to `freshFor`: a
    /// start that waits reads each namespace's table again when the takers change, and at least that
    /// often, so that a copy that binds its names after the flock it took is seen a moment later.
    const std::vector<Taker>& takers(const std::string& prefix);
    static constexpr std::chrono::milliseconds freshFor{1000};
    /// The next `takers` reads every namespace's table again, whatever the takers.
    void forget();

private:
    std::optional<std::vector<pid_t>> seen_;
    std::chrono::steady_clock::time_point readAt_;
    std::string prefix_;
    std::vector<Taker> takers_;
};

} // namespace zentrova::app
