#pragma once
// The price list download answered with something that is not a usable list body.

#include "platform/Error.hpp"

namespace zentrova::app {

class UsagePriceFetchError : public Error {
public:
    enum class Code { badResponse };
    explicit UsagePriceFetchError(Code code = Code::badResponse)
        : Error("price list: bad response")
        , code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace zentrova::app
