// What the widget extension and the phone app read from each other: the widget snapshot file, the
// task-request file and the deep links of the app's scheme. The first byte picks the reader; whatever
// reads is written again and reads back equal, and a link built from a parsed link parses back to it.

#include "fuzz/FuzzCheck.hpp"
#include "widgets/WidgetDeepLink.hpp"
#include "widgets/WidgetStore.hpp"

using namespace zentrova;
using namespace zentrova::widgets;

namespace {

bool widgetFuzzPlainID(const std::string& id) {
    return id.find('/') == std::string::npos && id.find('%') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto rest = fuzz::text(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        try {
            const auto snapshot = WidgetSnapshotStore::decode(rest);
            FUZZ_CHECK(WidgetSnapshotStore::decode(WidgetSnapshotStore::encode(snapshot)) == snapshot);
        } catch (const Error&) {
        }
        break;
    case 1:
        try {
            const auto request = WidgetTaskIntentStore::decode(rest);
            FUZZ_CHECK(WidgetTaskIntentStore::decode(WidgetTaskIntentStore::encode(request)) == request);
        } catch (const Error&) {
        }
        break;
    default:
        if (const auto link = WidgetDeepLink::parse(rest)) {
            if (widgetFuzzPlainID(link->id) && widgetFuzzPlainID(link->approvalID))
                FUZZ_CHECK(WidgetDeepLink::parse(link->url()) == link);
        }
        break;
    }
    return 0;
}
