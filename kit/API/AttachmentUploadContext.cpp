/*
 * Keeps one flag per thread; each Binding saves the value it replaces and puts it back, so nested
 * bindings unwind in order.
 */
#include "kit/API/AttachmentUploadContext.hpp"

namespace zentrova::kit {

namespace {
thread_local bool boundSubmitting = false;
}

bool AttachmentUploadContext::submitting() {
    return boundSubmitting;
}

AttachmentUploadContext::Binding::Binding(bool value)
    : previous_(boundSubmitting) {
    boundSubmitting = value;
}

AttachmentUploadContext::Binding::~Binding() {
    boundSubmitting = previous_;
}

} // namespace zentrova::kit
