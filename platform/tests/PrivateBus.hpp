/*
 * Gives a test its own message bus and lets it play the services that the code under test talks
 * to. A PrivateBus must exist before StandInService::start(), which finds the bus through the
 * environment variable set by the constructor. Paths are registered before start(); from then on a
 * thread processes incoming calls and answers them in onMessage, taking turns with emit() on the
 * connection. busMutex_ covers that processing and emitting, mutex_ the tables; the thread takes
 * them in that order, so code holding mutex_ must not wait for busMutex_.
 */
#pragma once
// A private system or session bus for tests: a dbus-daemon of its own in a temporary folder, its address
// put in DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS for the test's lifetime; and a stand-in service
// on it, answering property reads and sending signals from a thread of its own.

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::platform::testing {

// Changes the environment of the whole process, so two objects of the same kind should not
// overlap; a system and a session bus use different variables and can coexist.
class PrivateBus {
public:
    enum class Kind { system, session };
    explicit PrivateBus(Kind kind = Kind::system)
        : variable_(kind == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS") {
        const auto config = dir_.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" + std::string(kind == Kind::system ? "system" : "session") +
                                                       R"(</type>
  <listen>unix:path=)" + (dir_ / "bus").string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)");
        int out[2];
        // Both pipe ends close on exec, so the daemon inherits only the copy that the dup2 action
        // puts on descriptor 1, where --print-address=1 writes.
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = "dbus-daemon", configFlag = "--config-file=" + config.string(),
                    noFork = "--nofork", print = "--print-address=1", noPid = "--nopidfile";
        char* argv[] = {program.data(), configFlag.data(), noFork.data(),
                        noPid.data(),   print.data(),      nullptr};
        const int r = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end: otherwise the read below would never see end of file
        // if the daemon exited without printing an address.
        close(out[1]);
        if (r != 0) {
            // After a failed spawn the pid is not meaningful; -1 keeps the destructor from
            // signalling or waiting for anything.
            pid_ = -1;
            close(out[0]);
            return;
        }
        std::string line;
        char c = 0;
        // Blocks until the daemon has printed its address line, so clients opened after the
        // constructor have a bus to connect to. End of file ends the loop too, leaving the line
        // empty if nothing was written.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        address_ = line;
        if (const char* old = std::getenv(variable_))
            previous_ = old;
        setenv(variable_, address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (previous_)
            setenv(variable_, previous_->c_str(), 1);
        else
            unsetenv(variable_);
        // The daemon is reaped here, before the member dir_ with its socket and configuration is
        // destroyed. The test for a positive pid matters, as kill() with -1 would address every
        // process it may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    /// Empty when dbus-daemon could not be started.
    const std::string& address() const { return address_; }

private:
    const char* variable_;
    zentrova::testing::TempDir dir_{"bus"};
    pid_t pid_ = -1;
    std::string address_;
    // Empty when the variable was not set before, in which case the destructor unsets it instead
    // of restoring a value.
    std::optional<std::string> previous_;
};

/// A service owning `name` on the system bus whose objects answer Properties.Get from a table.
class StandInService {
public:
    // The type letter selects the one member that is sent: flag for 'b', number for 'u', text
    // otherwise.
    struct Value {
        char type; // 'b', 's' or 'u'
        bool flag = false;
        std::string text;
        std::uint32_t number = 0;
    };

    // One entry per Notify call, so a replacing call adds an entry and leaves the earlier one in
    // place.
    struct Notification {
        std::uint32_t replaces = 0;
        std::string summary;
        std::uint32_t id = 0;
    };

    explicit StandInService(std::string name, PrivateBus::Kind kind = PrivateBus::Kind::system)
        : name_(std::move(name))
        , kind_(kind) {}
    ~StandInService() { stop(); }

    /// (path, interface, property) → value.
    void set(const std::string& path, const std::string& interface, const std::string& property,
             Value value) {
        std::lock_guard guard(mutex_);
        values_[path + "|" + interface + "|" + property] = std::move(value);
        // Paths become bus objects only in start(), so a new path must be set before it. Values on
        // a registered path may change later, as they are looked up at each call. Being a set, it
        // registers a path with several properties once.
        paths_.insert(path);
    }

    /// Connects, owns the name, serves; false on failure.
    bool start() {
        const int opened =
            kind_ == PrivateBus::Kind::system ? sd_bus_open_system(&bus_) : sd_bus_open_user(&bus_);
        // Fails when another connection already owns the name. The opened connection stays in bus_
        // for stop() to close.
        if (opened < 0 || sd_bus_request_name(bus_, name_.c_str(), 0) < 0)
            return false;
        {
            std::lock_guard guard(mutex_);
            for (const auto& path : paths_)
                if (sd_bus_add_object(bus_, nullptr, path.c_str(), &StandInService::onMessage, this) < 0)
                    return false;
        }
        // Started last: calls that arrive once the name is owned are handled only here, when the
        // objects are in place.
        thread_ = std::thread([this] {
            while (!stopping_) {
                std::lock_guard guard(busMutex_);
                // A positive result means something was processed and more may be queued, so the
                // loop tries again before waiting.
                if (sd_bus_process(bus_, nullptr) > 0)
                    continue;
                // Released during the wait so that emit() can get in, and locked again afterwards
                // because the guard unlocks it at the end of the scope.
                busMutex_.unlock();
                // The wait is in microseconds, so a stop is noticed after about 50 ms at the
                // latest on an idle bus.
                sd_bus_wait(bus_, 50'000);
                busMutex_.lock();
            }
        });
        return true;
    }
    bool emit(const std::string& path, const std::string& interface, const std::string& member, int flag) {
        std::lock_guard guard(busMutex_);
        const int r = sd_bus_emit_signal(bus_, path.c_str(), interface.c_str(), member.c_str(), "b", flag);
        // Writes the signal out at once instead of leaving it queued for the serving thread.
        sd_bus_flush(bus_);
        return r >= 0;
    }
    /// Objects that take Notify calls (the desktop's notification service).
    void serveNotifications(const std::string& path) {
        std::lock_guard guard(mutex_);
        paths_.insert(path);
    }
    std::vector<Notification> notifications() const {
        std::lock_guard guard(mutex_);
        return notifications_;
    }
    void stop() {
        stopping_ = true;
        // The thread uses bus_, so it must have ended before the connection is closed. A second
        // call, as from the destructor, finds no thread and a null bus_.
        if (thread_.joinable())
            thread_.join();
        if (bus_)
            sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }

private:
    // Runs on the serving thread inside sd_bus_process(). Returning 0 leaves a message to sd-bus,
    // which answers a call nobody handles with an error.
    static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<StandInService*>(userdata);
        if (sd_bus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) {
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            std::uint32_t replaces = 0;
            // Reads only the five leading arguments. The strings belong to the message, so the
            // summary is copied into the record.
            if (sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body) < 0)
                return 0;
            std::lock_guard guard(self->mutex_);
            // A replacing call keeps its id; others count up from 1. Replaces 0, 1, 0 thus gives
            // ids 1, 1, 2.
            const std::uint32_t id = replaces != 0 ? replaces : ++self->nextID_;
            self->notifications_.push_back({replaces, summary, id});
            return sd_bus_reply_method_return(message, "u", id);
        }
        if (!sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get"))
            return 0;
        const char* interface = nullptr;
        const char* property = nullptr;
        if (sd_bus_message_read(message, "ss", &interface, &property) < 0)
            return 0;
        // Copied out under the lock, so the reply is built without holding it.
        std::optional<Value> value;
        {
            std::lock_guard guard(self->mutex_);
            const auto found = self->values_.find(std::string(sd_bus_message_get_path(message)) + "|" +
                                                  interface + "|" + property);
            if (found != self->values_.end())
                value = found->second;
        }
        if (!value)
            return sd_bus_reply_method_errorf(message, "org.freedesktop.DBus.Error.UnknownProperty", "no %s",
                                              property);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(message, &reply);
        const char signature[2] = {value->type, 0};
        // Properties.Get returns a variant, so the value is wrapped in a container with its
        // one-letter signature.
        sd_bus_message_open_container(reply, 'v', signature);
        if (value->type == 'b')
            sd_bus_message_append(reply, "b", value->flag ? 1 : 0);
        else if (value->type == 'u')
            sd_bus_message_append(reply, "u", value->number);
        else
            sd_bus_message_append(reply, "s", value->text.c_str());
        sd_bus_message_close_container(reply);
        // With a null bus, sd-bus uses the connection the reply is attached to. The reference held
        // here is still ours to drop.
        sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return 1;
    }

    std::string name_;
    PrivateBus::Kind kind_;
    sd_bus* bus_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Notification> notifications_;
    std::uint32_t nextID_ = 0;
    std::mutex busMutex_;
    std::map<std::string, Value> values_;
    std::set<std::string> paths_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace zentrova::platform::testing
