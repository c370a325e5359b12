#include "kit/LocalPreview/PreviewPipelineError.hpp"

#include <string>

namespace zentrova::kit {

namespace {

std::string describePipelineError(PreviewPipelineError::Code code, std::int64_t size, std::int64_t limit) {
    switch (code) {
    case PreviewPipelineError::Code::tooLarge:
        return "file of " + std::to_string(size) + " bytes is over the preview limit of " +
               std::to_string(limit);
    case PreviewPipelineError::Code::notFound:
        return "file not found";
    case PreviewPipelineError::Code::deadline:
        return "preview read ran out of time";
    case PreviewPipelineError::Code::rangesUnverified:
        return "the computer does not honour byte ranges";
    }
    return "preview read failed";
}

} // namespace

PreviewPipelineError::PreviewPipelineError(Code c, std::int64_t s, std::int64_t l)
    : Error(describePipelineError(c, s, l))
    , code(c)
    , size(s)
    , limit(l) {}

PreviewPipelineError PreviewPipelineError::tooLarge(std::int64_t size, std::int64_t limit) {
    return {Code::tooLarge, size, limit};
}

PreviewPipelineError PreviewPipelineError::of(Code code) {
    return {code, 0, 0};
}

} // namespace zentrova::kit
