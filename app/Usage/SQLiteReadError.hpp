#pragma once
// Why reading an agent's database failed, in the three kinds the usage codes tell apart. Carries
// neither the path nor the database's own message.

#include "platform/Error.hpp"

namespace zentrova::app {

class SQLiteReadError : public Error {
public:
    enum class Code {
        /// Cannot be opened, or is not a database.
        cannotOpen,
        /// Busy or locked by another connection past the busy time-out.
        locked,
        /// Any other statement failure, or a schema the reader does not understand.
        queryFailed,
    };
    explicit SQLiteReadError(Code code)
        : Error(message(code))
        , code_(code) {}
    Code code() const { return code_; }

private:
    static const char* message(Code code) {
        switch (code) {
        case Code::cannotOpen:
            return "database cannot be opened";
        case Code::locked:
            return "database is locked";
        case Code::queryFailed:
            return "database query failed";
        }
        return "database error";
    }
    Code code_;
};

} // namespace zentrova::app
