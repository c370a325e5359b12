#pragma once
// Why a terminal script did not run: it failed with an error text, the user has not allowed the
// control, or it ran out of time.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::app {

class TerminalScriptError : public Error {
public:
    enum class Code { failed, notAuthorized, timedOut };

    static TerminalScriptError failed(std::string text) { return {Code::failed, std::move(text)}; }
    static TerminalScriptError notAuthorized() { return {Code::notAuthorized, {}}; }
    static TerminalScriptError timedOut() { return {Code::timedOut, {}}; }

    Code code;
    /// The script's error text, trimmed; empty for the other codes.
    std::string text;

    friend bool operator==(const TerminalScriptError& a, const TerminalScriptError& b) {
        return a.code == b.code && a.text == b.text;
    }

private:
    TerminalScriptError(Code c, std::string t)
        : Error(c == Code::failed          ? "terminal script failed: " + t
                : c == Code::notAuthorized ? "terminal script not authorized"
                                           : "terminal script timed out")
        , code(c)
        , text(std::move(t)) {}
};

} // namespace zentrova::app
