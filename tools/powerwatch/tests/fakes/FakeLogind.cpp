// A stand-in for the login manager on a private system bus, for the watcher's tests. It owns
// "org.freedesktop.login1" (unless started with --no-name, as an impostor), prints "ready" once it is
// on the bus and "ping" whenever someone pings it, and emits a signal for each line of its input:
//   sleep | wake     PrepareForSleep(true | false)
//   bare             PrepareForSleep without its argument
//   wrong-type       PrepareForSleep with a string argument
//   shutdown         PrepareForShutdown(true), a signal the watcher does not follow
// and answers each with "sent". It ends at the end of its input.

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

constexpr const char* path = "/org/freedesktop/login1";
constexpr const char* manager = "org.freedesktop.login1.Manager";

void say(const char* word) {
    std::printf("%s\n", word);
    std::fflush(stdout);
}

int onMessage(sd_bus_message* message, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Peer", "Ping"))
        say("ping");
    return 0; // the bus library still answers the ping
}

int emit(sd_bus* bus, const std::string& command) {
    if (command == "sleep" || command == "wake")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForSleep", "b", command == "sleep" ? 1 : 0);
    if (command == "bare")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForSleep", "");
    if (command == "wrong-type")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForSleep", "s", "yes");
    if (command == "shutdown")
        return sd_bus_emit_signal(bus, path, manager, "PrepareForShutdown", "b", 1);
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
    say("ready");

    std::string pending;
    for (;;) {
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0)
            return 1;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                         {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        if (poll(fds, 2, 200) < 0)
            continue;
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
