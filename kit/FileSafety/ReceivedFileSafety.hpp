#pragma once
// The phone's verdict on a file that came from the computer: an assessment of everything known about
// it (declared and detected kind, whether they contradict each other, whether it can run code, a safe
// name, what a page would do) and the decision for previewing or saving it.

#include "kit/FileSafety/ReceivedFileAssessment.hpp"
#include "kit/FileSafety/ReceivedFileSafetyAction.hpp"
#include "kit/FileSafety/ReceivedFileSafetyDecision.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct ReceivedFileSafety {
    /// `size` absent: the content's length, else 0. `data` absent: not downloaded yet.
    static ReceivedFileAssessment assess(std::string_view name,
                                         const std::optional<std::string>& declaredMimeType,
                                         std::optional<std::int64_t> size,
                                         const std::optional<platform::ByteView>& data);
    static ReceivedFileSafetyDecision decide(ReceivedFileSafetyAction action,
                                             const ReceivedFileAssessment& assessment);
    static ReceivedFileSafetyDecision previewDecision(std::string_view name,
                                                      const std::optional<std::string>& declaredMimeType,
                                                      std::optional<std::int64_t> size,
                                                      const std::optional<platform::ByteView>& data);
    static ReceivedFileSafetyDecision saveDecision(std::string_view name,
                                                   const std::optional<std::string>& declaredMimeType,
                                                   std::optional<std::int64_t> size,
                                                   const std::optional<platform::ByteView>& data);
    /// The page text of UTF-16 content with a byte-order mark in its first 1,048,576 bytes.
    static std::optional<std::string> decodeUTF16(platform::ByteView data);
};

} // namespace zentrova::kit
