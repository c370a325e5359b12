#pragma once
// The failure of an account flow (a login, a registration): the text to show the user and the
// account service's error beneath it.

#include "kit/Auth/AccountError.hpp"

#include <string>

namespace zentrova::kit {

class AccountFlowError : public Error {
public:
    AccountFlowError(std::string text, AccountError error)
        : Error(text)
        , message(std::move(text))
        , underlying(std::move(error)) {}

    std::string message;
    AccountError underlying;
};

} // namespace zentrova::kit
