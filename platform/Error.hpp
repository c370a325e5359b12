#pragma once
// The root of every error type the system throws: an enum-class code plus payload fields in the
// subclass, with a readable message for logs and user-facing mapping.

#include <stdexcept>
#include <string>

namespace zentrova {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zentrova
