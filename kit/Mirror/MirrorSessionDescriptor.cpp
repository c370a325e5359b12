/*
 * Chooses the id that a session's tag and data key derive from, borrowing the writer's adopted
 * form for shared sessions.
 */
#include "kit/Mirror/MirrorSessionDescriptor.hpp"

#include "kit/Mirror/MirrorSessionWriter.hpp"

namespace zentrova::kit {

std::string MirrorSessionDescriptor::keyId() const {
    return shared ? MirrorSessionWriter::nativeKeyId(agent, claudeSessionId) : claudeSessionId;
}

} // namespace zentrova::kit
