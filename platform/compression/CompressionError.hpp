#pragma once
// A deflate stream could not be read (bad header, bad data, a checksum that does not match, a stream
// that stops early or is followed by other bytes), or compressing did not fit the caller's limit.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::platform::compression {

class CompressionError : public Error {
public:
    enum class Code { malformed, outputLimit, libraryFailure };
    CompressionError(Code c, const std::string& what)
        : Error(what)
        , code(c) {}
    Code code;
};

} // namespace zentrova::platform::compression
