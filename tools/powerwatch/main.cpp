// pelto-capability: prints one JSON line on standard output for every change of the computer's power
// capabilities, for the daemon that starts it. Stops on SIGINT or SIGTERM and when its parent goes
// away; exits 1 when it cannot start.

#include "tools/powerwatch/LogindPowerSource.hpp"
#include "tools/powerwatch/PowerWatcher.hpp"

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace {

volatile std::sig_atomic_t shouldStop = 0;

void stopHandler(int) {
    shouldStop = 1;
}

void installStopHandler(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = stopHandler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal cuts the bus wait short, so the loop sees the flag at once.
    action.sa_flags = 0;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

int main() {
    // Read before anything else: the parent that started us, to compare every later look against.
    const pid_t parentAtStart = ::getppid();
    installStopHandler(SIGINT);
    installStopHandler(SIGTERM);

    zentrova::powerwatch::ParentWatch parent;
    parent.atStart = parentAtStart;
    parent.current = [] { return ::getppid(); };
    // The parent's death arrives as SIGTERM, so it ends the run like any other stop (status 0).
    parent.requestDeathSignal = [] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); };
    zentrova::powerwatch::LogindPowerSource source;
    zentrova::powerwatch::PowerWatcher watcher(source, std::move(parent), shouldStop, stdout, stderr);
    return watcher.run();
}
