#pragma once
// One socket that listens on a computer, as its daemon lists them for the phone to pick a port.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct LocalListener {
    std::int64_t pid = 0;
    std::string command;
    std::int64_t port = 0;
    std::string address;
    bool exposedToLan = false;
    std::optional<std::string> scope;

    /// "<pid>:<port>", so one process's two ports are two listeners.
    std::string id() const { return std::to_string(pid) + ":" + std::to_string(port); }

    /// Throws platform::JsonError as LocalShare::decode does.
    static LocalListener decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const LocalListener&, const LocalListener&) = default;
};

} // namespace zentrova::kit
