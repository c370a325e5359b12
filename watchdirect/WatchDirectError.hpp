#pragma once
// The direct client's errors, each with the text the wearer reads.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::watchdirect {

class WatchDirectError : public Error {
public:
    enum class Code { server, rejected, unauthorized, offline, malformed, noKey };
    explicit WatchDirectError(Code c, int status = 0, std::string text = {});
    static WatchDirectError server(int status) { return WatchDirectError(Code::server, status); }
    static WatchDirectError rejected(std::string text) {
        return WatchDirectError(Code::rejected, 0, std::move(text));
    }
    bool operator==(const WatchDirectError& other) const {
        return code == other.code && status == other.status && text == other.text;
    }
    /// The text the wearer reads, in the interface language.
    std::string message() const;
    Code code;
    /// The HTTP status of `server`.
    int status = 0;
    /// The wording of `rejected`.
    std::string text;
};

} // namespace zentrova::watchdirect
