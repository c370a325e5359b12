#pragma once
// The mirror writer's own failures. They carry no text: the mirror engines decide what the user sees.

#include "platform/Error.hpp"

namespace zentrova::kit {

class MirrorSessionWriteError : public Error {
public:
    enum class Code {
        /// The relay holds no session under the id an append names.
        unavailable,
        /// The relay session cannot be read with the data key derived for it.
        incompatibleKey,
    };
    explicit MirrorSessionWriteError(Code c);
    bool operator==(const MirrorSessionWriteError& other) const { return code == other.code; }
    Code code;
};

} // namespace zentrova::kit
