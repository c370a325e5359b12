#pragma once
// The anchored lines of a comment on one side of a diff, both ends inclusive. Every range, made or
// decoded, holds 1 <= start <= end.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zentrova::kit {

class DiffLineRange {
public:
    /// Orders the two ends and raises them to at least 1.
    DiffLineRange(std::int64_t start, std::int64_t end);

    std::int64_t start() const { return start_; }
    std::int64_t end() const { return end_; }
    std::int64_t lineCount() const { return end_ - start_ + 1; }
    bool contains(std::int64_t line) const { return start_ <= line && line <= end_; }
    /// "7" for one line, "3-5" for several.
    std::string displayText() const;

    /// Integers "start" and "end" of any order and sign; throws JsonError for a missing key or a
    /// value that is not an integer.
    static DiffLineRange decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const DiffLineRange&, const DiffLineRange&) = default;

private:
    std::int64_t start_;
    std::int64_t end_;
};

} // namespace zentrova::kit
