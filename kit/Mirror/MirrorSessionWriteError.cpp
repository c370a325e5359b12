/*
 * Turns each failure code into a fixed text for the base error and keeps the code itself for
 * comparison.
 */
#include "kit/Mirror/MirrorSessionWriteError.hpp"

namespace zentrova::kit {

namespace {

const char* describe(MirrorSessionWriteError::Code code) {
    switch (code) {
    case MirrorSessionWriteError::Code::unavailable:
        return "mirror session unavailable";
    case MirrorSessionWriteError::Code::incompatibleKey:
        return "mirror session key incompatible";
    }
    // Reached only by a value outside the enumerators.
    return "mirror session write failed";
}

} // namespace

MirrorSessionWriteError::MirrorSessionWriteError(Code c)
    : Error(describe(c))
    , code(c) {}

} // namespace zentrova::kit
