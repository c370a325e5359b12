// The received-file checks of IncomingFile.

#include "kit/FileSafety/ReceivedFileSafety.hpp"
#include "kit/Files/IncomingFile.hpp"

namespace zentrova::kit {

// Passes on the name, type and size that the sender declared together with the content, so the
// result rests on those claims as well as on the bytes.
ReceivedFileAssessment IncomingFile::safetyAssessment(const std::optional<platform::ByteView>& data) const {
    return ReceivedFileSafety::assess(name, mimeType, size, data);
}

// Makes a new assessment on each call; preview and save differ just in the action passed to
// decide.
ReceivedFileSafetyDecision
IncomingFile::previewSafetyDecision(const std::optional<platform::ByteView>& data) const {
    return ReceivedFileSafety::decide(ReceivedFileSafetyAction::preview, safetyAssessment(data));
}

ReceivedFileSafetyDecision
IncomingFile::saveSafetyDecision(const std::optional<platform::ByteView>& data) const {
    return ReceivedFileSafety::decide(ReceivedFileSafetyAction::save, safetyAssessment(data));
}

} // namespace zentrova::kit
