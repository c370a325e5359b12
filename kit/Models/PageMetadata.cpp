#include "kit/Models/PageMetadata.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

PageMetadata PageMetadata::decode(const Json& page) {
    json::requireObject(page, "page");
    PageMetadata out;
    out.nextCursor = json::optionalString(page, "nextCursor");
    out.hasNext = json::optionalBool(page, "hasNext");
    out.hasMore = json::optionalBool(page, "hasMore");
    try {
        out.absent = optionalList<std::string>(page, "absent");
    } catch (const std::exception&) {
        out.absent.reset();
    }
    return out;
}

} // namespace zentrova::kit
