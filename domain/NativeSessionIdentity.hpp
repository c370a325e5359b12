/*
 * Holds the three strings that together identify a session, with equality, JSON conversion and a
 * hash so that it can key unordered containers.
 */
#pragma once
// How an agent tool names one of its sessions on one machine.

#include "platform/JsonFwd.hpp"

#include <functional>
#include <string>

namespace zentrova::domain {

struct NativeSessionIdentity {
    std::string machineID;
    std::string agentID;
    std::string nativeID;
    friend bool operator==(const NativeSessionIdentity&, const NativeSessionIdentity&) = default;
};

void to_json(platform::Json& j, const NativeSessionIdentity& v);
void from_json(const platform::Json& j, NativeSessionIdentity& v);

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::NativeSessionIdentity> {
    std::size_t operator()(const zentrova::domain::NativeSessionIdentity& v) const noexcept {
        std::size_t h = std::hash<std::string>{}(v.machineID);
        // The product binds before the XOR, so the earlier hash is scaled first and field order
        // counts: swapped agentID and nativeID normally hash differently.
        h = h * 1099511628211ULL ^ std::hash<std::string>{}(v.agentID);
        return h * 1099511628211ULL ^ std::hash<std::string>{}(v.nativeID);
    }
};
