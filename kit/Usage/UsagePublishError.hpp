#pragma once
// A write to the relay's key-value store that lost to other writers: a refused batch, a last-writer-
// wins write whose resends ran out, or a usage snapshot whose attempts were all met by conflicts.

#include "platform/Error.hpp"

namespace zentrova::kit {

class UsagePublishError : public Error {
public:
    enum class Code { versionConflict };

    explicit UsagePublishError(Code c = Code::versionConflict)
        : Error("versionConflict")
        , code(c) {}

    Code code;
    friend bool operator==(const UsagePublishError& a, const UsagePublishError& b) {
        return a.code == b.code;
    }
};

} // namespace zentrova::kit
