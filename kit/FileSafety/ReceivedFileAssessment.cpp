#include "kit/FileSafety/ReceivedFileAssessment.hpp"

#include "kit/FileSafety/ReceivedFileSignature.hpp"

namespace zentrova::kit {

ReceivedFileKind ReceivedFileAssessment::effectiveKind() const {
    using V = ReceivedFileKind::Value;
    if (declaredKind.value == V::unknown)
        return detectedKind;
    if (detectedKind.value == V::unknown)
        return declaredKind;
    return ReceivedFileSignature::compatible(declaredKind, detectedKind) ? declaredKind : detectedKind;
}

} // namespace zentrova::kit
