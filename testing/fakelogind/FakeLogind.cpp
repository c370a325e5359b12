// A stand-in for the login manager on a private system bus. It owns "org.freedesktop.login1" (unless
// started with --no-name, as an impostor), prints "ready" once it is on the bus and "ping" whenever
// someone pings it, and emits a signal for each line of its input:
//   sleep | wake     PrepareForSleep(true | false)
//   bare             PrepareForSleep without its argument
//   wrong-type       PrepareForSleep with a string argument
//   shutdown         PrepareForShutdown(true)
//   shutdown-off     PrepareForShutdown(false) (a power-off called off)
//   inactive | active  the session "auto" changes its Active property (PropertiesChanged)
// or changes how it answers inhibitor requests:
//   refuse | allow   Inhibit answers AccessDenied from now on | hands out locks again
// answering each line with "sent". Inhibit(what, who, why, mode) hands out the write end of a pipe as
// the lock and prints "inhibit <mode> <what> <who>: <why>"; when every copy of a lock is closed it
// prints "release <mode> <what>". It ends at the end of its input.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* path = "/org/freedesktop/login1";
constexpr const char* manager = "org.freedesktop.login1.Manager";

struct Lock {
    int readEnd;
    std::string mode;
    std::string what;
};

std::vector<Lock> locks;
bool refusing = false;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int onMessage(sd_bus_message* message, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Peer", "Ping"))
        say("ping");
    return 0; // the bus library still answers the ping
}

int onInhibit(sd_bus_message* message, void*, sd_bus_error* error) {
    if (!sd_bus_message_is_method_call(message, manager, "Inhibit"))
        return 0;
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0)
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "Inhibit takes four strings");
    const std::string modeText = mode;
    if (modeText != "block" && modeText != "delay")
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Invalid mode specification %s", mode);
    if (refusing)
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Permission denied");
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -errno;
    const int r = sd_bus_reply_method_return(message, "h", ends[1]);
    close(ends[1]);
    if (r < 0) {
        close(ends[0]);
        return r;
    }
    locks.push_back({ends[0], modeText, what});
    say("inhibit " + modeText + " " + what + " " + who + ": " + why);
    return 1;
}

int emit(sd_bus* bus, const std::string& command) {
    if (command == "sleep" || command == "wake")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForSleep", "b", command == "sleep" ? 1 : 0);
    if (command == "bare")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForSleep", "");
    if (command == "wrong-type")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForSleep", "s", "yes");
    if (command == "shutdown" || command == "shutdown-off")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForShutdown", "b",
                                  command == "shutdown" ? 1 : 0);
    if (command == "inactive" || command == "active")
        return sd_bus_emit_signal(bus, "/org/freedesktop/login1/session/auto",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                                  "org.freedesktop.login1.Session", 1, "Active", "b",
                                  command == "active" ? 1 : 0, 0);
    if (command == "refuse" || command == "allow") {
        refusing = command == "refuse";
        return 0;
    }
    return -EINVAL;
}

} // namespace

int main(int argc, char** argv) {
    const bool ownName = !(argc > 1 && std::strcmp(argv[1], "--no-name") == 0);
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        std::fprintf(stderr, "fake-logind: no bus: %s\n", std::strerror(-r));
        return 1;
    }
    if (ownName && (r = sd_bus_request_name(bus, "org.freedesktop.login1", 0)) < 0) {
        std::fprintf(stderr, "fake-logind: name refused: %s\n", std::strerror(-r));
        return 1;
    }
    sd_bus_add_filter(bus, nullptr, onMessage, nullptr);
    sd_bus_add_object(bus, nullptr, path, onInhibit, nullptr);
    say("ready");

    std::string pending;
    for (;;) {
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0)
            return 1;
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0},
                                {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        for (const auto& lock : locks)
            fds.push_back({lock.readEnd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 200) < 0)
            continue;
        // A lock whose every copy was closed reads as hung up.
        for (std::size_t i = fds.size(); i-- > 2;)
            if (fds[i].revents & (POLLHUP | POLLERR | POLLIN)) {
                const Lock lock = locks[i - 2];
                close(lock.readEnd);
                locks.erase(locks.begin() + static_cast<std::ptrdiff_t>(i - 2));
                say("release " + lock.mode + " " + lock.what);
            }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string command = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (emit(bus, command) < 0 || sd_bus_flush(bus) < 0) {
                    say("failed");
                    continue;
                }
                say("sent");
            }
        }
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
