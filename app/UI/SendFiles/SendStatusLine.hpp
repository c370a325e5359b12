#pragma once
// The status line of one send job on the send-files page.

#include <optional>
#include <string>

namespace zentrova::app {

struct SendStatusLine {
    enum class Tone { neutral, progress, ok, fail };
    std::string text;
    Tone tone = Tone::neutral;
    /// The upload fraction, only while uploading.
    std::optional<double> progress;
    bool canRetry = false;
    friend bool operator==(const SendStatusLine&, const SendStatusLine&) = default;
};

} // namespace zentrova::app
