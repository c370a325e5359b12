#pragma once
// How a received file's content compares with what its sender declared.

#include "kit/FileSafety/ReceivedFileKind.hpp"

namespace zentrova::kit {

struct ReceivedFileSignatureMismatch {
    enum class Kind {
        /// They agree, or either side is unknown.
        none,
        /// They disagree; the content is harmless or no worse than declared.
        benign,
        /// The content can run or is opaque binary while the declaration says otherwise.
        dangerous
    };

    Kind kind = Kind::none;
    ReceivedFileKind declared;
    ReceivedFileKind detected;

    bool isMismatch() const { return kind != Kind::none; }
    bool isDangerous() const { return kind == Kind::dangerous; }

    friend bool operator==(const ReceivedFileSignatureMismatch&,
                           const ReceivedFileSignatureMismatch&) = default;
};

} // namespace zentrova::kit
