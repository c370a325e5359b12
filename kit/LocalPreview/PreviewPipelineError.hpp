#pragma once
// Why a file preview's read pipeline gave up on its own account (the callers map these to texts).

#include "platform/Error.hpp"

#include <cstdint>

namespace zentrova::kit {

class PreviewPipelineError : public Error {
public:
    enum class Code {
        tooLarge, ///< `size` and `limit`
        notFound,
        deadline,
        /// A large file was to be read, but the computer answered the range probe with a whole file.
        rangesUnverified,
    };

    static PreviewPipelineError tooLarge(std::int64_t size, std::int64_t limit);
    static PreviewPipelineError of(Code code);

    friend bool operator==(const PreviewPipelineError& a, const PreviewPipelineError& b) {
        return a.code == b.code && a.size == b.size && a.limit == b.limit;
    }

    Code code;
    std::int64_t size = 0;
    std::int64_t limit = 0;

private:
    PreviewPipelineError(Code c, std::int64_t size, std::int64_t limit);
};

} // namespace zentrova::kit
