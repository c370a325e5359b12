#pragma once
// How a task call's answer fails: the computer answered with an error text, or the answer does not
// read as what the call gives back.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class TaskRPCError : public Error {
public:
    enum class Kind { remote, malformed };

    static TaskRPCError remote(std::string message) { return TaskRPCError(Kind::remote, std::move(message)); }
    static TaskRPCError malformed() { return TaskRPCError(Kind::malformed, {}); }

    Kind kind() const { return kind_; }
    /// The computer's text for remote; empty for malformed.
    const std::string& message() const { return message_; }

    friend bool operator==(const TaskRPCError& a, const TaskRPCError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    TaskRPCError(Kind kind, std::string message)
        : Error(kind == Kind::remote ? "task call refused: " + message : "task call answer malformed")
        , kind_(kind)
        , message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace zentrova::kit
