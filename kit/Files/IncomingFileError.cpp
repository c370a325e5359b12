/*
 * Turns a failure code into the short English text handed to the base Error, while the code stays
 * on the object, so callers can choose their own wording from it.
 */
#include "kit/Files/IncomingFileError.hpp"

#include <string>

namespace zentrova::kit {

namespace {

std::string describe(IncomingFileError::Code code) {
    switch (code) {
    case IncomingFileError::Code::tooBig:
        return "incoming file too big";
    case IncomingFileError::Code::empty:
        return "incoming file empty";
    case IncomingFileError::Code::invalidRef:
        return "incoming file ref invalid";
    case IncomingFileError::Code::sizeMismatch:
        return "incoming file size mismatch";
    case IncomingFileError::Code::decryptFailed:
        return "incoming file does not decrypt";
    }
    // Every named code returns above, so this line serves a value outside the enumerators.
    return "incoming file failed";
}

} // namespace

IncomingFileError::IncomingFileError(Code c)
    : Error(describe(c))
    , code(c) {}

} // namespace zentrova::kit
