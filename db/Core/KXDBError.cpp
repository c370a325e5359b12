/*
 * Turns each database failure into one exception object that carries both its data and its
 * finished text. A factory moves its arguments into the matching payload struct, and the single
 * constructor renders the text from that payload before storing it. The wording therefore lives in
 * one place, and code that throws never formats a message itself.
 */
#include "db/Core/KXDBError.hpp"

#include <utility>

namespace zentrova::db {

namespace {
// Merges several lambdas into one callable for std::visit. The using declaration puts their call
// operators into one overload set; without it the call would be ambiguous between the bases.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the compiler deduce the base list from the lambdas, whose types have no names to write out.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;
} // namespace

// The base is initialised before the member, so describe() still reads an intact payload; only
// afterwards is it moved into payload_.
KXDBError::KXDBError(Payload payload)
    : Error(describe(payload))
    , payload_(std::move(payload)) {}

std::string KXDBError::describe(const Payload& payload) {
    // Each alternative of the variant needs a lambda here, so adding a payload without its text
    // fails to compile. All lambdas must also return the same type, which is why the two fixed
    // texts are wrapped in std::string.
    return std::visit(
        Overloaded{
            [](const Sqlite& p) {
                // Code 5, message "database is locked" and SQL "SELECT 1" give "SQLite error 5:
                // database is locked [SELECT 1]". Absent or empty SQL leaves out the brackets.
                std::string text = "SQLite error " + std::to_string(p.code) + ": " + p.message;
                if (p.sql && !p.sql->empty())
                    text += " [" + *p.sql + "]";
                return text;
            },
            [](const InvalidEnumValue& p) {
                return "Unknown " + p.type + " value '" + p.value + "' in " + p.table + "." + p.column;
            },
            [](const MissingColumn& p) { return "Missing column '" + p.column + "' in result row"; },
            [](const InvalidValue& p) { return "Column '" + p.column + "' expected " + p.expected; },
            [](const MigrationChecksumMismatch& p) {
                return "Migration " + std::to_string(p.version) + " checksum mismatch: expected " +
                       p.expected + ", found " + p.found;
            },
            [](const MigrationVersionInconsistent& p) {
                return "Inconsistent migration state: " + p.message;
            },
            [](const MigrationFailed& p) {
                return "Migration " + std::to_string(p.version) + " failed: " + p.message;
            },
            [](const NewerSchema& p) {
                // Found 9 with supported 8 reads "Database schema 9 is newer than this build (8)".
                return "Database schema " + std::to_string(p.found) + " is newer than this build (" +
                       std::to_string(p.supported) + ")";
            },
            [](const UnsupportedFTS5& p) { return "SQLite FTS5 is required but unavailable: " + p.message; },
            [](const UnsupportedOperation& p) { return "Unsupported database operation: " + p.message; },
            [](const ReadOnly&) { return std::string("The local database is open read-only"); },
            [](const Closed&) { return std::string("The local database is closed"); },
        },
        payload);
}

KXDBError KXDBError::sqlite(std::int32_t code, std::string message, std::optional<std::string> sql) {
    return KXDBError(Sqlite{code, std::move(message), std::move(sql)});
}
KXDBError KXDBError::invalidEnumValue(std::string table, std::string column, std::string value,
                                      std::string type) {
    return KXDBError(
        InvalidEnumValue{std::move(table), std::move(column), std::move(value), std::move(type)});
}
KXDBError KXDBError::missingColumn(std::string column) {
    return KXDBError(MissingColumn{std::move(column)});
}
KXDBError KXDBError::invalidValue(std::string column, std::string expected) {
    return KXDBError(InvalidValue{std::move(column), std::move(expected)});
}
KXDBError KXDBError::migrationChecksumMismatch(std::int32_t version, std::string expected,
                                               std::string found) {
    return KXDBError(MigrationChecksumMismatch{version, std::move(expected), std::move(found)});
}
KXDBError KXDBError::migrationVersionInconsistent(std::string message) {
    return KXDBError(MigrationVersionInconsistent{std::move(message)});
}
KXDBError KXDBError::migrationFailed(std::int32_t version, std::string message) {
    return KXDBError(MigrationFailed{version, std::move(message)});
}
KXDBError KXDBError::newerSchema(std::int32_t found, std::int32_t supported) {
    return KXDBError(NewerSchema{found, supported});
}
KXDBError KXDBError::unsupportedFTS5(std::string message) {
    return KXDBError(UnsupportedFTS5{std::move(message)});
}
KXDBError KXDBError::unsupportedOperation(std::string message) {
    return KXDBError(UnsupportedOperation{std::move(message)});
}
KXDBError KXDBError::readOnly() {
    return KXDBError(ReadOnly{});
}
KXDBError KXDBError::closed() {
    return KXDBError(Closed{});
}

} // namespace zentrova::db
