#pragma once
// One agent session running in a terminal on this computer, as the mirror engines and the phone-file
// transfers hand it to the mirror writer.

#include "kit/Mirror/MirrorListHints.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct MirrorSessionDescriptor {
    /// The operating-system label every descriptor of this computer carries.
    static constexpr std::string_view linuxOS = "linux";
    /// The terminal session id of the phone's file inbox.
    static constexpr std::string_view fileInboxSessionId = "zentrova-file-inbox";

    /// The agent's own id of the session, whatever the agent.
    std::string claudeSessionId;
    std::string machineId;
    std::string host;
    std::string path;
    std::string name;
    std::string os;
    std::optional<std::string> runningSource;
    std::string flavor;
    /// The metadata carries the terminal marker.
    bool isMirror = false;
    /// Absent means Claude Code where a key id needs an agent.
    std::optional<std::string> agent;
    MirrorListHints hints;
    /// A shared (adopted) session, addressed by its adopted key id.
    bool shared = false;

    /// The id the session's tag and data key are derived from: "adopt:" + agent + ":" + id for a
    /// shared session, the terminal session id otherwise.
    std::string keyId() const;

    friend bool operator==(const MirrorSessionDescriptor&, const MirrorSessionDescriptor&) = default;
};

} // namespace zentrova::kit
