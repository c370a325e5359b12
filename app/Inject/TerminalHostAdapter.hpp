#pragma once
// One kind of terminal host, driven through the same small command: the terminal's device path
// ("/dev/pts/3"), a mode ("contents", "send", "keys") and, for typing, the text. The answer is the
// screen text or a reply word ("SENT", "TAB NOT FOUND", "BAD MODE", …); failing to reach the host at all
// is thrown.

#include "app/Inject/TerminalHost.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

/// The reply words every host adapter shares.
namespace TerminalHostReply {
inline constexpr const char* sent = "SENT";
inline constexpr const char* tabNotFound = "TAB NOT FOUND";
inline constexpr const char* terminalNotRunning = "TERMINAL NOT RUNNING";
inline constexpr const char* noRawKeys = "NO RAW KEYS";
inline constexpr const char* badMode = "BAD MODE";
inline constexpr const char* badKeys = "BAD KEYS";
} // namespace TerminalHostReply

class TerminalHostAdapter {
public:
    virtual ~TerminalHostAdapter() = default;
    virtual TerminalHost host() const = 0;
    virtual bool isAvailable() const = 0;
    virtual std::string run(const std::vector<std::string>& command) const = 0;
};

} // namespace zentrova::app
