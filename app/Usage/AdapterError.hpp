#pragma once
// The failures an adapter reports by throwing, each with the wire code that goes into its section and
// the store; `code(for:)` gives every error an adapter may let through one of those codes.

#include "platform/Error.hpp"
#include "platform/WireEnum.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace zentrova::app {

class AdapterError : public Error {
public:
    enum class Code { parseIncompatible, notBundled, timeout, failed, sourceUnreadable, sourceLocked };
    static constexpr auto codes = platform::makeWireTable<Code>(
        std::pair{Code::parseIncompatible, "parse-incompatible"}, std::pair{Code::notBundled, "not-bundled"},
        std::pair{Code::timeout, "timeout"}, std::pair{Code::failed, "failed"},
        std::pair{Code::sourceUnreadable, "source-unreadable"},
        std::pair{Code::sourceLocked, "source-locked"});

    explicit AdapterError(Code code)
        : Error(std::string(codes.name(code)))
        , code_(code) {}
    Code code() const { return code_; }
    std::string_view wireCode() const { return codes.name(code_); }
    friend bool operator==(const AdapterError& a, const AdapterError& b) { return a.code_ == b.code_; }

    /// The wire code of any error: adapter errors by case, the tool runner's missing program and time
    /// limit, report shapes as "parse-incompatible", database errors by kind, everything else "failed".
    static std::string code(const std::exception& error);
    static std::string code(const std::exception_ptr& error);

private:
    Code code_;
};

} // namespace zentrova::app
