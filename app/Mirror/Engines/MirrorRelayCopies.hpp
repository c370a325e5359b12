#pragma once
// What the mirror engines do alike to the relay copies of their sessions when the mirror stops,
// the user purges it or a session's file is gone: end the running copies, or delete every copy the
// state or the relay knows.

#include "app/Mirror/Engines/TerminalMirrorStatus.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/runtime/Async.hpp"

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct MirrorRelayCopies {
    /// A session with a relay copy that is neither ended nor owned elsewhere.
    static bool isRunning(const MirrorSessionState& entry) {
        return entry.peltoSessionId && !entry.ended && !entry.managed;
    }
    /// Archives each running session's copy and marks it ended; a failure leaves it running for the
    /// next stop or pass.
    static platform::Async<void> archiveRunning(const kit::MirrorSessionWriter& writer, MirrorState& state);
    /// Deletes the copies the state names and those the relay lists for the state's and `onDisk`'s
    /// session ids; entries without a copy and deleted ones leave the state.
    static platform::Async<MirrorPurgeResult> purge(const kit::MirrorSessionWriter& writer,
                                                    const std::string& machineId, MirrorState& state,
                                                    std::vector<std::string> onDisk);
    /// Ends the sessions whose files are no longer among `present`: entries owned elsewhere leave the
    /// state; running copies are archived and marked ended, and their quiet count forgotten. An archive
    /// that fails leaves its session running and puts its text in `failure`, unless the relay no longer
    /// holds the copy: the entry then forgets it (nothing runs there any more). False as soon as
    /// `stillCurrent` is after an archive (the engine was stopped meanwhile): the pass ends there.
    /// `beforeArchive`, when given, runs before each archive (the Claude Code engine sends the ends of
    /// the session's subagent runs); it must not change `state`.
    static platform::Async<bool>
    endVanished(const kit::MirrorSessionWriter& writer, MirrorState& state,
                const std::set<std::string>& present, std::map<std::string, int>& quietTicks,
                std::function<bool()> stillCurrent, std::optional<std::string>& failure,
                std::function<platform::Async<void>(const std::string&, const MirrorSessionState&)>
                    beforeArchive = {});
    /// True when a failure says the relay no longer holds the session: its status 404, or the writer
    /// finding no session under the stored id (a relay that lost its store). The engines then mirror
    /// the session as one they have not mirrored before.
    static bool relayForgot(const std::exception_ptr& error);
    /// Entries that have a relay copy.
    static int mirroredCount(const MirrorState& state);
};

} // namespace zentrova::app
