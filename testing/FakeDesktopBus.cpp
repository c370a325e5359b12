/*
 * Starts a private dbus-daemon and, when asked, a server thread that plays the desktop services on
 * it: notifications, file manager, tray watcher and accessibility registry. The constructor reads
 * the daemon's address from a pipe, starts the thread and waits until it reports ready or failed.
 * From then on the bus handlers record what applications send in State, under its mutex, and the
 * getters hand out copies. Tray and menu queries go the other way: each opens a short-lived
 * connection of its own and calls the application's item. Destruction stops the thread first, then
 * the daemon.
 */
#include "testing/FakeDesktopBus.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zentrova::testing {

// Shared by the test's thread and the server thread. The address and the tray and accessibility
// switches are set before the thread starts and do not change afterwards, so they are read without
// the lock.
struct FakeDesktopBus::State {
    pid_t daemon = -1;
    std::string address;
    // Guards the lists notifications, shown, items, applications and announced, which the server
    // thread fills while the getters read.
    mutable std::mutex mutex;
    std::vector<Notification> notifications;
    std::vector<std::vector<std::string>> shown;
    bool tray = false;
    std::vector<std::string> items;
    bool accessibility = false;
    std::vector<FakeDesktopBus::AccessibleObject> applications;
    std::vector<FakeDesktopBus::AccessibleObject> announced;
    // Set by the destructor; the server thread looks at it between messages.
    std::atomic<bool> stop{false};
    std::thread server;
    // Set once serve has registered everything or given up. The failure text is written before
    // this flag and read only after it, which makes the plain string fit to cross threads.
    std::atomic<bool> ready{false};
    std::string failure;
    /// The daemon's configuration and password files when it admits another uid; removed with the bus.
    std::filesystem::path admission;

    // Runs also when the constructor throws, because state_ is complete by then. The error code
    // form keeps a failed removal from throwing out of a destructor.
    ~State() {
        std::error_code ignored;
        if (!admission.empty())
            std::filesystem::remove_all(admission, ignored);
    }
};

namespace {

using State = FakeDesktopBus::State;

// Answers Notify, whose arguments are susssasa{sv}i. The message is a cursor, so the fields must
// be read or skipped in exactly this order; the trailing timeout is left unread.
int onNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    const char* app = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* title = nullptr;
    const char* body = nullptr;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &title, &body) < 0)
        return -EINVAL;
    // The strings belong to the message and are copied into the record here. The action list that
    // follows is skipped.
    FakeDesktopBus::Notification n{app, title, body, {}};
    sd_bus_message_skip(m, "as");
    if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            // The variant's type has to be known before it is read. Text is kept as it is and a
            // boolean as "true" or "false"; other types are skipped, because a dictionary entry
            // cannot be left while part of it is unread.
            char type = 0;
            const char* contents = nullptr;
            sd_bus_message_peek_type(m, &type, &contents);
            if (contents != nullptr && std::string(contents) == "s") {
                const char* value = nullptr;
                sd_bus_message_read(m, "v", "s", &value);
                n.hints[key] = value;
            } else if (contents != nullptr && std::string(contents) == "b") {
                int value = 0;
                sd_bus_message_read(m, "v", "b", &value);
                n.hints[key] = value ? "true" : "false";
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
    }
    std::uint32_t id = 0;
    {
        std::lock_guard lock(state->mutex);
        state->notifications.push_back(std::move(n));
        // The id is the count after the append, so the first notification gets 1 and the second 2.
        // Zero is never handed out, as the notification protocol demands. An update through the
        // replaces id is recorded as a further notification with a new id.
        id = static_cast<std::uint32_t>(state->notifications.size());
    }
    return sd_bus_reply_method_return(m, "u", id);
}

int onServerInformation(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ssss", "fake", "zentrova-tests", "1", "1.2");
}

// Records one list of URIs for each call, even an empty one. The startup id after the list is not
// read.
int onShowItems(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    std::vector<std::string> uris;
    if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
        const char* uri = nullptr;
        while (sd_bus_message_read(m, "s", &uri) > 0)
            uris.emplace_back(uri);
        sd_bus_message_exit_container(m);
    }
    {
        std::lock_guard lock(state->mutex);
        state->shown.push_back(std::move(uris));
    }
    return sd_bus_reply_method_return(m, "");
}

int onRegisterItem(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    const char* service = nullptr;
    if (sd_bus_message_read(m, "s", &service) < 0)
        return -EINVAL;
    // An object path names an item on the caller's own connection.
    std::string registered = service;
    // A caller ":1.7" that registers "/Item" is stored as ":1.7/Item"; a plain service name is
    // stored unchanged. itemAddress later splits the same form again.
    if (!registered.empty() && registered[0] == '/')
        registered = std::string(sd_bus_message_get_sender(m)) + registered;
    {
        std::lock_guard lock(state->mutex);
        state->items.push_back(registered);
    }
    // Sent after the lock is released and before the reply, so a listener that reacts by reading
    // the item list finds the new item in it.
    sd_bus_emit_signal(sd_bus_message_get_bus(m), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                       "StatusNotifierItemRegistered", "s", registered.c_str());
    return sd_bus_reply_method_return(m, "");
}

int onRegisterHost(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// The watcher's item list is built under the lock from the same vector that registeredItems
// copies.
int getItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
             sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    std::lock_guard lock(state->mutex);
    sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& item : state->items)
        sd_bus_message_append(reply, "s", item.c_str());
    return sd_bus_message_close_container(reply);
}

// Claims that a tray host is present, though nothing is drawn, so that applications which look for
// one go on to register their item.
int getHostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int getProtocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

// sd-bus matches calls against these signatures before a handler runs. The unprivileged flag lets
// callers through without a privilege check, which matters when the bus admits another uid. The
// zero offset of a property hands its getter the State pointer unchanged.
const sd_bus_vtable watcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegisterItem, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", onRegisterHost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", getItems, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", getHostRegistered, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", getProtocolVersion, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable notificationsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", onServerInformation, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable fileManagerTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("ShowItems", "ass", "", onShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The accessibility services. The bus is its own accessibility bus: an application's second
// connection, made to the address handed out, serves its accessible objects here.
int onGetAddress(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", static_cast<State*>(userdata)->address.c_str());
}

int getEnabled(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

/// One listener for all object events and one for all window events, as a screen reader registers.
int onGetRegisteredEvents(sd_bus_message* m, void*, sd_bus_error*) {
    // The reply is built by hand because it holds an array of structs: two pairs, each naming this
    // connection as the listener. Sending with a null bus uses the one the message belongs to, and
    // the reference held here is dropped afterwards.
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(m, &reply) < 0)
        return -ENOMEM;
    const char* self = nullptr;
    sd_bus_get_unique_name(sd_bus_message_get_bus(m), &self);
    sd_bus_message_append(reply, "a(ss)", 2, self, "object:", self, "window:");
    const int rc = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return rc;
}

int onEmbed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    const char* service = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(m, "(so)", &service, &path) < 0)
        return -EINVAL;
    {
        std::lock_guard lock(state->mutex);
        // An empty service name means the caller itself, so its unique name is stored instead.
        // Each Embed call adds an entry, also a repeated one.
        state->applications.push_back({*service != '\0' ? service : sd_bus_message_get_sender(m), path});
    }
    const char* self = nullptr;
    sd_bus_get_unique_name(sd_bus_message_get_bus(m), &self);
    // The answer gives the application the object it is to treat as its parent: the root served on
    // this connection.
    return sd_bus_reply_method_return(m, "(so)", self, "/org/a11y/atspi/accessible/root");
}

int onUnembed(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// Identifies the object by the signal's sender and path, and keeps the first announcement only.
// Several events about one window, such as Create and then Activate, thus leave one entry.
void noteShown(State* state, sd_bus_message* m) {
    FakeDesktopBus::AccessibleObject object{sd_bus_message_get_sender(m), sd_bus_message_get_path(m)};
    std::lock_guard lock(state->mutex);
    if (std::find(state->announced.begin(), state->announced.end(), object) == state->announced.end())
        state->announced.push_back(std::move(object));
}

/// An object event: (kind, detail, detail, value, properties); "showing" set to 1 announces it.
int onObjectEvent(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* kind = nullptr;
    std::int32_t detail = 0;
    std::int32_t ignored = 0;
    // The tests run from left to right: the body is read only for StateChanged, and kind is looked
    // at only after the read succeeded. Returning 0 lets other handlers see the signal too.
    if (std::string(sd_bus_message_get_member(m)) == "StateChanged" &&
        sd_bus_message_read(m, "sii", &kind, &detail, &ignored) >= 0 && std::string(kind) == "showing" &&
        detail == 1)
        noteShown(static_cast<State*>(userdata), m);
    return 0;
}

int onWindowEvent(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const std::string member = sd_bus_message_get_member(m);
    if (member == "Activate" || member == "Create")
        noteShown(static_cast<State*>(userdata), m);
    return 0;
}

const sd_bus_vtable a11yBusTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetAddress", "", "s", onGetAddress, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable a11yStatusTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("IsEnabled", "b", getEnabled, 0, 0),
    SD_BUS_PROPERTY("ScreenReaderEnabled", "b", getEnabled, 0, 0), SD_BUS_VTABLE_END};

const sd_bus_vtable registryTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetRegisteredEvents", "", "a(ss)", onGetRegisteredEvents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("EventListenerRegistered", "ss", 0), SD_BUS_SIGNAL("EventListenerDeregistered", "ss", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable socketTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Embed", "(so)", "(so)", onEmbed, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Unembed", "(so)", "", onUnembed, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

/// Serves the accessibility services and follows the events applications send; false on failure.
bool serveAccessibility(sd_bus* bus, State* state, std::vector<sd_bus_slot*>& slots) {
    // A slot is stored even when the call failed and left it null, so the caller can release the
    // whole list in one way. State goes along as the userdata that the handlers cast back.
    auto add = [&](const char* path, const char* interface, const sd_bus_vtable* table) {
        sd_bus_slot* slot = nullptr;
        const int rc = sd_bus_add_object_vtable(bus, &slot, path, interface, table, state);
        slots.push_back(slot);
        return rc >= 0;
    };
    auto match = [&](const char* rule, sd_bus_message_handler_t handler) {
        sd_bus_slot* slot = nullptr;
        const int rc = sd_bus_add_match(bus, &slot, rule, handler, state);
        slots.push_back(slot);
        return rc >= 0;
    };
    // The chain stops at the first failure. The names are claimed last, so an application that
    // sees them appear finds the objects and matches already in place.
    return add("/org/a11y/bus", "org.a11y.Bus", a11yBusTable) &&
           add("/org/a11y/bus", "org.a11y.Status", a11yStatusTable) &&
           add("/org/a11y/atspi/registry", "org.a11y.atspi.Registry", registryTable) &&
           add("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Socket", socketTable) &&
           match("type='signal',interface='org.a11y.atspi.Event.Object'", onObjectEvent) &&
           match("type='signal',interface='org.a11y.atspi.Event.Window'", onWindowEvent) &&
           sd_bus_request_name(bus, "org.a11y.atspi.Registry", 0) >= 0 &&
           sd_bus_request_name(bus, "org.a11y.Bus", 0) >= 0;
}

// The server thread's body. It owns this connection alone, since an sd-bus connection must not be
// used by two threads at once; the test's queries use Client instead.
void serve(State* state) {
    sd_bus* bus = nullptr;
    sd_bus_slot* slots[3] = {nullptr, nullptr, nullptr};
    // The reason is stored before ready is set, since the constructor reads it as soon as it sees
    // the flag.
    auto fail = [&](const char* why) {
        state->failure = why;
        state->ready = true;
    };
    if (sd_bus_new(&bus) < 0)
        return fail("sd_bus_new");
    // Address and client mode must be set before the start. Client mode makes sd-bus say Hello to
    // the daemon, without which the connection gets no unique name.
    if (sd_bus_set_address(bus, state->address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return fail("cannot connect to the private bus");
    }
    // Objects are added before their names are requested, so a call sent to a fresh name finds its
    // handler.
    if (sd_bus_add_object_vtable(bus, &slots[0], "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", notificationsTable, state) < 0 ||
        sd_bus_add_object_vtable(bus, &slots[1], "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1", fileManagerTable, state) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.FileManager1", 0) < 0) {
        sd_bus_flush_close_unref(bus);
        return fail("cannot register the fake desktop");
    }
    if (state->tray && (sd_bus_add_object_vtable(bus, &slots[2], "/StatusNotifierWatcher",
                                                 "org.kde.StatusNotifierWatcher", watcherTable, state) < 0 ||
                        sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0)) {
        sd_bus_flush_close_unref(bus);
        return fail("cannot register the tray");
    }
    std::vector<sd_bus_slot*> accessibilitySlots;
    if (state->accessibility && !serveAccessibility(bus, state, accessibilitySlots)) {
        for (auto* slot : accessibilitySlots)
            sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
        return fail("cannot register the accessibility services");
    }
    // Whatever the constructor's caller may rely on is registered by now, so the wait there can
    // end.
    state->ready = true;
    while (!state->stop) {
        // A positive result means that something was handled and more may be queued, so the loop
        // goes on without waiting. A negative one, such as a lost connection, ends the service,
        // while the lists gathered so far stay readable.
        const int rc = sd_bus_process(bus, nullptr);
        if (rc < 0)
            break;
        if (rc > 0)
            continue;
        // The timeout is in microseconds: 100 ms, the longest an idle thread takes to look at stop
        // again.
        sd_bus_wait(bus, 100'000);
    }
    // Without the tray the third slot is still null, which sd_bus_slot_unref accepts.
    sd_bus_slot_unref(slots[0]);
    sd_bus_slot_unref(slots[1]);
    sd_bus_slot_unref(slots[2]);
    for (auto* slot : accessibilitySlots)
        sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
}

} // namespace

namespace {

/// The text of `file`, empty when it cannot be read.
std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes `text` to `file`; throws std::runtime_error when it cannot.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("fake desktop bus: cannot write " + file.string());
}

/// In a new folder of `temporary`: a session configuration that also admits `uid`, and the password
/// and group files of this machine with a line for it. The folder's path.
std::filesystem::path admissionOf(uid_t uid, const std::string& temporary) {
    // mkdtemp replaces the six X in place, so it needs a writable string, and pattern holds the
    // real path afterwards.
    std::string pattern = temporary + "/fake-desktop-bus-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("fake desktop bus: cannot make a folder in " + temporary);
    const std::filesystem::path folder = pattern;
    const auto id = std::to_string(uid);
    // Closes an unfinished last line first; otherwise the new entry would be glued to it and both
    // would be unreadable.
    auto withLine = [](std::string text, const std::string& line) {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        return text + line + "\n";
    };
    // For uid 1234 the added line begins "admitted:x:1234:1234:". The daemon looks the uid up in
    // the account files, so the uid needs an entry there before the policy below can name it.
    writeText(folder / "passwd",
              withLine(textOf("/etc/passwd"), "admitted:x:" + id + ":" + id + "::/:/usr/sbin/nologin"));
    writeText(folder / "group", withLine(textOf("/etc/group"), "admitted:x:" + id + ":"));
    // The machine's session configuration is included first and the extra policy follows it, since
    // later rules override earlier ones on a D-Bus.
    writeText(folder / "session.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <include>/usr/share/dbus-1/session.conf</include>\n"
              "  <policy context=\"default\"><allow user=\"" +
                  id +
                  "\"/></policy>\n"
                  "</busconfig>\n");
    return folder;
}

} // namespace

// Returns once the bus has an address and, with serveDesktop, once the services are registered.
// Without serveDesktop no thread runs: the lists stay empty, and the tray and accessibility
// choices have no effect. Admitting another uid mounts over the account files, so it needs the
// right to make a mount namespace.
FakeDesktopBus::FakeDesktopBus(bool serveDesktop, Tray tray, Accessibility accessibility,
                               std::optional<uid_t> admitted)
    : state_(std::make_shared<State>()) {
    state_->tray = tray == Tray::watcher;
    state_->accessibility = accessibility == Accessibility::on;
    // Its socket in the test's own temporary folder, not the session configuration's /tmp: a bus that
    // is killed leaves its socket file behind.
    const char* tmp = std::getenv("TMPDIR");
    const std::string temporary = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::vector<std::string> words;
    if (admitted) {
        state_->admission = admissionOf(*admitted, temporary);
        // The first word after the script becomes $0, the passwd copy, and the second $1, the
        // group copy. shift drops the group copy, so "$@" starts at --config-file and also takes
        // the options added below. exec keeps the process id, so the pid spawned here is the
        // daemon's and signals reach it.
        const auto& folder = state_->admission;
        // The bind mounts stay in the daemon's own mount namespace and end with it.
        words = {"unshare",
                 "--mount",
                 "--propagation",
                 "private",
                 "--",
                 "/bin/sh",
                 "-c",
                 "mount --bind \"$0\" /etc/passwd && mount --bind \"$1\" /etc/group && shift && "
                 "exec dbus-daemon \"$@\"",
                 (folder / "passwd").string(),
                 (folder / "group").string(),
                 "--config-file=" + (folder / "session.conf").string()};
    } else {
        words = {"dbus-daemon", "--session"};
    }
    // Without a fork the daemon stays the spawned child that can be signalled and reaped. Its
    // address goes to descriptor 1, which is the pipe.
    for (const char* word : {"--nofork", "--print-address=1", "--nopidfile"})
        words.emplace_back(word);
    // With unix:dir the daemon picks a socket name of its own in the folder, so buses running side
    // by side do not collide; the real address is known only from what it prints.
    words.push_back("--address=unix:dir=" + temporary);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("fake desktop bus: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the duplicate on standard output is not, so the daemon
    // keeps just that one. Once the parent has closed its write end, a daemon that exits shows up
    // as end of file.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawnp(&state_->daemon, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error(
            "dbus-daemon is not installed (package dbus-daemon): run scripts/install-deps");
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A line may arrive in pieces, so chunks are gathered until a newline. Polling in steps of 100
    // ms keeps the ten-second limit in force while the daemon is silent.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[512];
        const auto got = ::read(out[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const auto end = line.find('\n');
    // Reached by the time limit as well as by a daemon that exited. The child is reaped here
    // because the destructor does not run after a throwing constructor.
    if (end == std::string::npos) {
        ::kill(state_->daemon, SIGTERM);
        ::waitpid(state_->daemon, nullptr, 0);
        throw std::runtime_error("dbus-daemon printed no address");
    }
    // The newline is cut off, because the rest goes to sd-bus as an address unchanged.
    state_->address = line.substr(0, end);
    if (serveDesktop) {
        state_->server = std::thread(serve, state_.get());
        // Every way through serve sets ready, on success and on failure, so this loop needs no
        // limit of its own.
        while (!state_->ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!state_->failure.empty()) {
            // The thread must be joined before the throw: State is destroyed while the exception
            // leaves, and destroying a joinable std::thread ends the program.
            state_->server.join();
            ::kill(state_->daemon, SIGTERM);
            ::waitpid(state_->daemon, nullptr, 0);
            throw std::runtime_error("fake desktop: " + state_->failure);
        }
    }
}

FakeDesktopBus::~FakeDesktopBus() {
    // The thread is joined while the daemon still runs, so it can flush and close its connection
    // in order. There is no thread to join when the desktop was not served.
    state_->stop = true;
    if (state_->server.joinable())
        state_->server.join();
    if (state_->daemon > 0) {
        ::kill(state_->daemon, SIGTERM);
        ::waitpid(state_->daemon, nullptr, 0);
    }
}

const std::string& FakeDesktopBus::address() const {
    return state_->address;
}

// A copy taken under the lock, which the caller may keep while the server thread adds more. An
// application's call arrives at its own time, so a test has to wait for the entry it expects.
std::vector<FakeDesktopBus::Notification> FakeDesktopBus::notifications() const {
    std::lock_guard lock(state_->mutex);
    return state_->notifications;
}

std::vector<std::vector<std::string>> FakeDesktopBus::shownItems() const {
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

// In order of registration. An item that leaves the bus is not taken out of the list.
std::vector<std::string> FakeDesktopBus::registeredItems() const {
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

std::vector<FakeDesktopBus::AccessibleObject> FakeDesktopBus::accessibleApplications() const {
    std::lock_guard lock(state_->mutex);
    return state_->applications;
}

// Objects in the order of their first announcement, each once.
std::vector<FakeDesktopBus::AccessibleObject> FakeDesktopBus::shownAccessibles() const {
    std::lock_guard lock(state_->mutex);
    return state_->announced;
}

namespace {

/// A connection of the test's own to the private bus, for one query.
struct Client {
    sd_bus* bus = nullptr;
    // The destructor does not run when a constructor throws, so the half-made connection is
    // released by hand first.
    explicit Client(const std::string& address) {
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            throw std::runtime_error("fake desktop bus: cannot connect to the private bus");
        }
    }
    ~Client() { sd_bus_flush_close_unref(bus); }
};

// ":1.7/Item" gives ":1.7" and "/Item". A name without a slash gets the path that tray items use
// by convention.
std::pair<std::string, std::string> itemAddress(const std::string& registered) {
    const auto slash = registered.find('/');
    if (slash == std::string::npos)
        return {registered, "/StatusNotifierItem"};
    return {registered.substr(0, slash), registered.substr(slash)};
}

std::string stringProperty(sd_bus* bus, const std::string& service, const std::string& path,
                           const char* name) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int rc = sd_bus_get_property_string(bus, service.c_str(), path.c_str(),
                                              "org.kde.StatusNotifierItem", name, &error, &value);
    sd_bus_error_free(&error);
    if (rc < 0)
        throw std::runtime_error(std::string("tray item answers no ") + name);
    // sd-bus allocates the value for the caller, so it is copied and then freed.
    std::string result = value;
    free(value);
    return result;
}

/// Reads an a(iiay) of pixmaps where the message stands.
void readPixmaps(sd_bus_message* reply, FakeDesktopBus::TrayItem& item) {
    if (sd_bus_message_enter_container(reply, 'a', "(iiay)") < 0)
        return;
    while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
        int width = 0;
        int height = 0;
        const void* bytes = nullptr;
        std::size_t size = 0;
        // The calls must follow the struct's order, width and height and then the bytes.
        // read_array returns a pointer into the message, so the bytes are copied before the reply
        // is released.
        sd_bus_message_read(reply, "ii", &width, &height);
        sd_bus_message_read_array(reply, 'y', &bytes, &size);
        item.iconPixmaps.emplace_back(width, height);
        const auto* first = static_cast<const unsigned char*>(bytes);
        // An empty array may come back as a null pointer; the range is then empty and nothing is
        // read.
        item.iconPixmapBytes.emplace_back(first, first + (first != nullptr ? size : 0));
        // Four bytes for each pixel: 24 by 24 must give 2304. A single mismatch clears the flag,
        // and no later pixmap sets it again.
        if (size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
            item.pixmapBytesMatchSizes = false;
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
}

} // namespace

// Title and icon name are required, and a missing one throws. Pixmaps and tooltip are optional and
// keep their defaults when the item does not answer. The calls block, so the item must be served
// by another thread or process than the one asking.
FakeDesktopBus::TrayItem FakeDesktopBus::readItem(const std::string& registered) const {
    Client client(state_->address);
    auto [service, path] = itemAddress(registered);
    TrayItem item;
    item.service = service;
    item.path = path;
    item.title = stringProperty(client.bus, service, path, "Title");
    item.iconName = stringProperty(client.bus, service, path, "IconName");
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(client.bus, service.c_str(), path.c_str(), "org.kde.StatusNotifierItem",
                            "IconPixmap", &error, &reply, "a(iiay)") >= 0) {
        // The reply stands inside the property's variant already.
        readPixmaps(reply, item);
        sd_bus_message_unref(reply);
    }
    sd_bus_error_free(&error);
    reply = nullptr;
    error = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property(client.bus, service.c_str(), path.c_str(), "org.kde.StatusNotifierItem",
                            "ToolTip", &error, &reply, "(sa(iiay)ss)") >= 0) {
        if (sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") >= 0) {
            const char* icon = nullptr;
            sd_bus_message_read(reply, "s", &icon);
            // The tooltip's pixmaps stand between its icon name and its texts. They are read into
            // a throwaway item just to move the cursor past them.
            TrayItem ignored;
            readPixmaps(reply, ignored);
            const char* title = nullptr;
            const char* text = nullptr;
            if (sd_bus_message_read(reply, "ss", &title, &text) >= 0) {
                item.toolTipTitle = title;
                item.toolTipText = text;
            }
        }
        sd_bus_message_unref(reply);
    }
    sd_bus_error_free(&error);
    return item;
}

void FakeDesktopBus::activateItem(const std::string& registered) const {
    Client client(state_->address);
    auto [service, path] = itemAddress(registered);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int rc = sd_bus_call_method(client.bus, service.c_str(), path.c_str(), "org.kde.StatusNotifierItem",
                                      "Activate", &error, nullptr, "ii", 0, 0);
    // The message belongs to the error, so it is copied before the error is freed.
    const std::string why = error.message != nullptr ? error.message : "";
    sd_bus_error_free(&error);
    if (rc < 0)
        throw std::runtime_error("tray item refused Activate: " + why);
}

namespace {

struct MenuEntry {
    std::int32_t id = 0;
    std::string label;
};

/// A layout node (ia{sv}av) and every node below it, in order; the reader stands before the node.
void readMenuLayout(sd_bus_message* m, std::vector<MenuEntry>& out) {
    // Enters and leaves containers in strict pairs, so that after a node the cursor stands right
    // behind it. The recursion over the children depends on that.
    if (sd_bus_message_enter_container(m, 'r', "ia{sv}av") <= 0)
        throw std::runtime_error("tray menu: malformed layout");
    MenuEntry entry;
    sd_bus_message_read(m, "i", &entry.id);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        // Only a label that holds a string is read; every other property is skipped whole, since
        // the entry cannot be left with its variant unread.
        if (key != nullptr && std::string_view(key) == "label" &&
            sd_bus_message_enter_container(m, 'v', "s") > 0) {
            const char* text = nullptr;
            sd_bus_message_read(m, "s", &text);
            // A mnemonic's mark is an underscore before its letter ("__" for one underscore).
            const std::string raw = text != nullptr ? text : "";
            // "_Quit" becomes "Quit" and "a__b" becomes "a_b": a mark is dropped and the character
            // after it is taken as it is. An underscore at the very end has nothing to mark and
            // stays.
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '_' && i + 1 < raw.size())
                    ++i;
                entry.label.push_back(raw[i]);
            }
            sd_bus_message_exit_container(m);
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    // Added before its children, which gives the order seen from top to bottom: a root 0 with
    // entry 1, its child 2 and then entry 3 yields 0, 1, 2, 3.
    out.push_back(entry);
    sd_bus_message_enter_container(m, 'a', "v");
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        readMenuLayout(m, out);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
}

/// The item's menu entries after the opening a tray announces (AboutToShow of the root).
std::vector<MenuEntry> openMenu(sd_bus* bus, const std::string& service, const std::string& path,
                                std::string& menuPath) {
    char* object = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus, service.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "Menu", &error,
                            &reply, "o") < 0) {
        sd_bus_error_free(&error);
        throw std::runtime_error("tray item has no menu");
    }
    sd_bus_message_read(reply, "o", &object);
    // The path points into the reply, so it is copied into menuPath before the reply goes. The
    // caller needs it again to send a click.
    menuPath = object != nullptr ? object : "";
    sd_bus_message_unref(reply);
    reply = nullptr;
    // The answer is not looked at: an item that does not offer AboutToShow can still hand out its
    // layout.
    sd_bus_call_method(bus, service.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "AboutToShow",
                       &error, nullptr, "i", 0);
    sd_bus_error_free(&error);
    error = SD_BUS_ERROR_NULL;
    // Parent 0 is the root, depth -1 asks for all levels below it, and the last 0 is the length of
    // an empty name list, which requests all properties.
    const int rc = sd_bus_call_method(bus, service.c_str(), menuPath.c_str(), "com.canonical.dbusmenu",
                                      "GetLayout", &error, &reply, "iias", 0, -1, 0);
    const std::string why = error.message != nullptr ? error.message : "";
    sd_bus_error_free(&error);
    if (rc < 0)
        throw std::runtime_error("tray menu answers no layout: " + why);
    std::uint32_t revision = 0;
    sd_bus_message_read(reply, "u", &revision);
    std::vector<MenuEntry> entries;
    // The reply is a raw pointer, so a malformed layout must release it before the exception goes
    // on.
    try {
        readMenuLayout(reply, entries);
    } catch (...) {
        sd_bus_message_unref(reply);
        throw;
    }
    sd_bus_message_unref(reply);
    return entries;
}

} // namespace

std::vector<std::string> FakeDesktopBus::menuLabels(const std::string& registered) const {
    Client client(state_->address);
    auto [service, path] = itemAddress(registered);
    std::string menuPath;
    std::vector<std::string> labels;
    // Id 0 is the root, which is no entry of its own. An entry without a label, such as a
    // separator, appears as an empty string.
    for (const auto& entry : openMenu(client.bus, service, path, menuPath))
        if (entry.id != 0)
            labels.push_back(entry.label);
    return labels;
}

// Clicks the first entry whose label, without mnemonic marks, equals the given one. False means
// that no entry has it; a click the application refuses throws instead.
bool FakeDesktopBus::clickMenuItem(const std::string& registered, const std::string& label) const {
    Client client(state_->address);
    auto [service, path] = itemAddress(registered);
    std::string menuPath;
    for (const auto& entry : openMenu(client.bus, service, path, menuPath)) {
        if (entry.id == 0 || entry.label != label)
            continue;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The Event arguments are the entry's id, the event's name, a variant holding the integer
        // 0 as its data, and a timestamp of 0. The call returns when the application has replied.
        const int rc = sd_bus_call_method(client.bus, service.c_str(), menuPath.c_str(),
                                          "com.canonical.dbusmenu", "Event", &error, nullptr, "isvu",
                                          entry.id, "clicked", "i", 0, static_cast<std::uint32_t>(0));
        const std::string why = error.message != nullptr ? error.message : "";
        sd_bus_error_free(&error);
        if (rc < 0)
            throw std::runtime_error("tray menu refused the click: " + why);
        return true;
    }
    return false;
}

} // namespace zentrova::testing
