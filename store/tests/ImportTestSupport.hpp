#pragma once
// Shared pieces of the legacy import tests: a clock, the setting rows a step leaves, a defaults store
// that dies at a chosen moment, and a child process to die in.

#include "db/KXDB.hpp"
#include "platform/DefaultsStore.hpp"

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::store::fixtures {

/// A clock that advances by one millisecond on every read, from `start`.
struct SteppingClock {
    std::int64_t value;
    explicit SteppingClock(std::int64_t start = 1'700'000'000'000)
        : value(start) {}
    std::function<std::int64_t()> clock() {
        return [this] { return value++; };
    }
};

inline std::optional<std::string> settingValue(db::KXDB& database, const std::string& key) {
    return database.scalarText("SELECT value_json FROM setting WHERE surface = 'shared' AND key = ?", {key});
}

/// Forwards to `inner`, but kills its own process with SIGKILL at the first `remove`: a crash after a
/// step's commit and before its legacy items go.
class DyingDefaults final : public platform::DefaultsStore {
public:
    explicit DyingDefaults(platform::DefaultsStore& inner)
        : inner_(inner) {}
    std::optional<platform::DefaultsValue> value(std::string_view key) const override {
        return inner_.value(key);
    }
    void set(std::string_view key, platform::DefaultsValue value) override {
        inner_.set(key, std::move(value));
    }
    void remove(std::string_view) override { ::raise(SIGKILL); }
    std::vector<std::string> keys() const override { return inner_.keys(); }

private:
    platform::DefaultsStore& inner_;
};

/// Runs `body` in a forked child and answers the signal that ended it (0 when it exited). The caller
/// holds no open database across the fork: the child opens its own.
inline int signalOfChild(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace zentrova::store::fixtures
