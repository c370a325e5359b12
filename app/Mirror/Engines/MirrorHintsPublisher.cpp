/*
 * Plans the hints for one session, has the writer apply them through the presence, and copies the
 * published values back into the state. The state is changed only after the awaited write has
 * succeeded, and that is what keeps the planner from offering the same hints again.
 */
#include "app/Mirror/Engines/MirrorHintsPublisher.hpp"

#include "app/Mirror/Engines/MirrorHintsPlanner.hpp"
#include "app/Sessions/MirrorPresence.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"

namespace zentrova::app {

platform::Async<void> MirrorHintsPublisher::publish(MirrorSessionState& state, std::string peltoId,
                                                    kit::MirrorSessionDescriptor descriptor,
                                                    std::optional<std::string> firstPrompt,
                                                    std::optional<std::chrono::system_clock::time_point> date,
                                                    std::shared_ptr<MirrorPresence> presence,
                                                    const kit::MirrorSessionWriter& writer,
                                                    std::chrono::system_clock::time_point now) {
    // Without a presence the state stays untouched, so the hints remain due.
    if (!presence) {
        co_return;
    }
    const auto hints = MirrorHintsPlanner::next(state, firstPrompt, descriptor.path, date);
    if (!hints) {
        co_return;
    }
    // Owns its own copy of the id and a share of the presence, so both last as long as the sender
    // does.
    kit::MirrorSessionWriter::MetadataSender send =
        [presence, peltoId](std::int64_t expectedVersion,
                            std::string sealed) -> platform::Async<kit::RealtimeMetadataUpdate> {
        return presence->updateMetadata(peltoId, expectedVersion, std::move(sealed));
    };
    bool applied = false;
    try {
        co_await writer.applyHints(descriptor, *hints, now, send);
        applied = true;
    } catch (const std::exception&) {
        applied = false;
    }
    if (!applied) {
        co_return;
    }
    // Only fields that were sent are recorded. A title has no record of its own: it is planned
    // only with a count, so hintedCount holds it back too.
    if (hints->userMessageCount) {
        state.hintedCount = hints->userMessageCount;
    }
    if (hints->backgroundReason) {
        state.hintedBackground = hints->backgroundReason;
    }
}

} // namespace zentrova::app
