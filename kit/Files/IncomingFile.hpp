#pragma once
// A file that the computer sends to the phone, as the message announcing it in the file inbox session
// describes it: the chunk refs on the relay in chunk order, its size and the sender's note.

#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ReceivedFileAssessment;
struct ReceivedFileSafetyDecision;

struct IncomingFile {
    std::string id;
    std::string name;
    /// Plaintext length in bytes.
    std::int64_t size = 0;
    std::optional<std::string> mimeType;
    /// The attachment refs of the encrypted chunks, in chunk order.
    std::vector<std::string> refs;
    std::optional<std::string> note;

    /// Strict: "id", "name", "size" and "refs" are required with their kinds; throws JsonError otherwise.
    /// Unknown keys are ignored.
    static IncomingFile decode(const platform::Json& json);
    /// "mimeType" and "note" are left out when absent.
    platform::Json encode() const;

    // The phone's checks before it shows or stores the file: its own name, MIME type and size with
    // the content (absent before the download). Defined with the received-file checks.
    ReceivedFileAssessment safetyAssessment(const std::optional<platform::ByteView>& data) const;
    ReceivedFileSafetyDecision previewSafetyDecision(const std::optional<platform::ByteView>& data) const;
    ReceivedFileSafetyDecision saveSafetyDecision(const std::optional<platform::ByteView>& data) const;

    friend bool operator==(const IncomingFile&, const IncomingFile&) = default;
};

} // namespace zentrova::kit
