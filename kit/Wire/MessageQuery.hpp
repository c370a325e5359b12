#pragma once
// Which messages of a relay session to read, by sequence number: those after `n` or those before it.

#include "kit/Wire/QueryItem.hpp"

#include <cstdint>

namespace zentrova::kit {

struct MessageQuery {
    enum class Kind { afterSeq, beforeSeq };
    /// The largest "max_bytes" ever sent (64 MiB).
    static constexpr std::int64_t maxBytesCeiling = 67108864;

    static MessageQuery afterSeq(std::int64_t n) { return {Kind::afterSeq, n}; }
    static MessageQuery beforeSeq(std::int64_t n) { return {Kind::beforeSeq, n}; }

    Kind kind = Kind::afterSeq;
    std::int64_t seq = 0;

    /// "after_seq" or "before_seq" with the decimal sequence number.
    QueryItem queryItem() const {
        return {kind == Kind::afterSeq ? "after_seq" : "before_seq", std::to_string(seq)};
    }

    friend bool operator==(const MessageQuery&, const MessageQuery&) = default;
};

} // namespace zentrova::kit
