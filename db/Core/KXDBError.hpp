/*
 * Stores a failure as a variant whose active alternative is the case itself, so case and data
 * cannot disagree. Errors are made through the named factories, which build the payload and pass
 * it to the constructor, where the text is fixed as well. A handler branches on code() or asks
 * as() for one payload type, and equality compares payloads, not texts.
 */
#pragma once
// The one error type of the database layer: every failure of SQLite, the facade, the table
// repositories, the row decoders and the schema migrator is one of its cases, and its description
// is the fixed English text that the rest of the application shows or logs.

#include "platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zentrova::db {

class KXDBError : public Error {
public:
    // The position of an enumerator is its meaning here, because code() casts the variant's index
    // to it. A new case must go at the same place in this list and in Payload; inserting it in
    // only one shifts the later cases.
    enum class Code {
        sqlite,
        invalidEnumValue,
        missingColumn,
        invalidValue,
        migrationChecksumMismatch,
        migrationVersionInconsistent,
        migrationFailed,
        newerSchema,
        unsupportedFTS5,
        unsupportedOperation,
        readOnly,
        closed,
    };

    // One payload per case, in the order of `Code`.
    struct Sqlite {
        std::int32_t code = 0;
        std::string message;
        // Absent when the failure has no statement to show. Absent and empty SQL read the same in
        // the description but compare as different errors.
        std::optional<std::string> sql;
        friend bool operator==(const Sqlite&, const Sqlite&) = default;
    };
    struct InvalidEnumValue {
        // The order matches the parameters of invalidEnumValue(). All four are strings, so swapped
        // arguments still compile and only show up in the text.
        std::string table, column, value, type;
        friend bool operator==(const InvalidEnumValue&, const InvalidEnumValue&) = default;
    };
    struct MissingColumn {
        std::string column;
        friend bool operator==(const MissingColumn&, const MissingColumn&) = default;
    };
    struct InvalidValue {
        std::string column, expected;
        friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
    };
    struct MigrationChecksumMismatch {
        std::int32_t version = 0;
        // Both texts appear in the description, the expected one first.
        std::string expected, found;
        friend bool operator==(const MigrationChecksumMismatch&, const MigrationChecksumMismatch&) = default;
    };
    struct MigrationVersionInconsistent {
        std::string message;
        friend bool operator==(const MigrationVersionInconsistent&,
                               const MigrationVersionInconsistent&) = default;
    };
    struct MigrationFailed {
        std::int32_t version = 0;
        std::string message;
        friend bool operator==(const MigrationFailed&, const MigrationFailed&) = default;
    };
    struct NewerSchema {
        // Two integers of the same type: the version in the database comes first, the one this
        // build supports second.
        std::int32_t found = 0, supported = 0;
        friend bool operator==(const NewerSchema&, const NewerSchema&) = default;
    };
    struct UnsupportedFTS5 {
        std::string message;
        friend bool operator==(const UnsupportedFTS5&, const UnsupportedFTS5&) = default;
    };
    struct UnsupportedOperation {
        std::string message;
        friend bool operator==(const UnsupportedOperation&, const UnsupportedOperation&) = default;
    };
    struct ReadOnly {
        // Carries no data, so two of these are always equal; the operator is still needed for the
        // variant's own comparison to compile.
        friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
    };
    struct Closed {
        friend bool operator==(const Closed&, const Closed&) = default;
    };
    using Payload = std::variant<Sqlite, InvalidEnumValue, MissingColumn, InvalidValue,
                                 MigrationChecksumMismatch, MigrationVersionInconsistent, MigrationFailed,
                                 NewerSchema, UnsupportedFTS5, UnsupportedOperation, ReadOnly, Closed>;

    // Takes the payload by value so that the factories can move their strings through without
    // copying them.
    explicit KXDBError(Payload payload);

    static KXDBError sqlite(std::int32_t code, std::string message, std::optional<std::string> sql);
    static KXDBError invalidEnumValue(std::string table, std::string column, std::string value,
                                      std::string type);
    static KXDBError missingColumn(std::string column);
    static KXDBError invalidValue(std::string column, std::string expected);
    static KXDBError migrationChecksumMismatch(std::int32_t version, std::string expected, std::string found);
    static KXDBError migrationVersionInconsistent(std::string message);
    static KXDBError migrationFailed(std::int32_t version, std::string message);
    static KXDBError newerSchema(std::int32_t found, std::int32_t supported);
    static KXDBError unsupportedFTS5(std::string message);
    static KXDBError unsupportedOperation(std::string message);
    static KXDBError readOnly();
    static KXDBError closed();

    // The third alternative, MissingColumn, has index 2 and so becomes Code::missingColumn, also
    // 2.
    Code code() const { return static_cast<Code>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    /// The case's payload, or null when the error is of another case.
    template <typename P>
    const P* as() const {
        // The pointer leads into this error and is valid only while the error lives. A type that
        // is not an alternative of Payload is rejected at compile time.
        return std::get_if<P>(&payload_);
    }
    /// The fixed description text (also what `what()` returns).
    std::string description() const { return what(); }

    /// Same case and equal payloads.
    friend bool operator==(const KXDBError& a, const KXDBError& b) { return a.payload_ == b.payload_; }

    // Static because the constructor calls it for the base class, before payload_ exists.
    static std::string describe(const Payload& payload);

private:
    // No member function changes it after construction, so it stays in step with the text held by
    // the base.
    Payload payload_;
};

} // namespace zentrova::db
