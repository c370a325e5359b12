#pragma once
// Everything known about a received file before the phone shows or stores it.

#include "kit/FileSafety/ReceivedFileHTMLInspection.hpp"
#include "kit/FileSafety/ReceivedFileKind.hpp"
#include "kit/FileSafety/ReceivedFileSignatureMismatch.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct ReceivedFileAssessment {
    std::string name;
    std::int64_t size = 0;
    ReceivedFileKind declaredKind;
    ReceivedFileKind detectedKind;
    ReceivedFileSignatureMismatch mismatch;
    bool quarantined = false;
    std::string safeName;
    bool nameWasChanged = false;
    /// Only for a page or drawing whose text could be read.
    std::optional<ReceivedFileHTMLInspection> html;

    /// The kind the file is treated as: the known side when one is unknown, the declared kind when
    /// the two are compatible, else what the content is.
    ReceivedFileKind effectiveKind() const;

    friend bool operator==(const ReceivedFileAssessment&, const ReceivedFileAssessment&) = default;
};

} // namespace zentrova::kit
