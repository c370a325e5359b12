#pragma once
// The user-facing text of every failure of sending or receiving an incoming file.

#include <exception>
#include <string>

namespace zentrova::kit {

struct IncomingFileFailure {
    static std::string message(const std::exception_ptr& error);
};

} // namespace zentrova::kit
