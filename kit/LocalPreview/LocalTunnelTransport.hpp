#pragma once
// Carries one named tunnel call with its JSON parameters to one computer and returns the reply's bytes.

#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::kit {

class LocalTunnelTransport {
public:
    LocalTunnelTransport() = default;
    LocalTunnelTransport(const LocalTunnelTransport&) = delete;
    LocalTunnelTransport& operator=(const LocalTunnelTransport&) = delete;
    virtual ~LocalTunnelTransport() = default;

    /// The reply's JSON text. Any failure of the carrying channel is thrown as it is; callable from any
    /// number of tasks at once.
    virtual platform::Async<platform::Bytes> call(std::string method, std::string paramsJSON) = 0;
};

} // namespace zentrova::kit
