#pragma once
// A process of another user for the tests that run as root: a child of the test forked without exec,
// as a program that user started would run (its groups dropped, dumpable, ended with the test).

#include <functional>
#include <sys/types.h>

namespace zentrova::testing {

/// A child of this test running as `uid` that runs `body` until the test ends: killed then (when the
/// object goes), and by the kernel when the test's process ends first. `ready` once `body` called the
/// function it is given, waited for up to 60 s.
class UsersProcess {
public:
    using Body = std::function<void(const std::function<void()>& ready)>;

    explicit UsersProcess(const Body& body, uid_t uid = 65534);
    UsersProcess(const UsersProcess&) = delete;
    UsersProcess& operator=(const UsersProcess&) = delete;
    ~UsersProcess();

    bool ready() const { return ready_; }
    bool alive() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace zentrova::testing
