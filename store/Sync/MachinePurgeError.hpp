#pragma once
// Two purge documents that cannot be merged (another computer, another version) or a relay value
// that is not base64.

#include "platform/Error.hpp"

namespace zentrova::store {

class MachinePurgeError : public Error {
public:
    enum class Code { invalidDocument };
    explicit MachinePurgeError(Code c = Code::invalidDocument)
        : Error("invalidDocument")
        , code(c) {}
    Code code;
    friend bool operator==(const MachinePurgeError& a, const MachinePurgeError& b) {
        return a.code == b.code;
    }
};

} // namespace zentrova::store
