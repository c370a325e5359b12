#pragma once
// One column value read from an agent's database. A blob keeps no bytes; values of different kinds are
// never equal (the integer 1 is not the real 1.0).

#include <cstdint>
#include <string>
#include <variant>

namespace zentrova::app {

struct SQLValue {
    struct Blob {
        friend bool operator==(Blob, Blob) = default;
    };
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    std::variant<std::int64_t, double, std::string, Blob, Null> value = Null{};

    static SQLValue integer(std::int64_t v) { return {v}; }
    static SQLValue real(double v) { return {v}; }
    static SQLValue text(std::string v) { return {std::move(v)}; }
    static SQLValue blob() { return {Blob{}}; }
    static SQLValue null() { return {Null{}}; }

    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value); }
    const double* asReal() const { return std::get_if<double>(&value); }
    const std::string* asText() const { return std::get_if<std::string>(&value); }
    bool isNull() const { return std::holds_alternative<Null>(value); }

    friend bool operator==(const SQLValue&, const SQLValue&) = default;
};

} // namespace zentrova::app
