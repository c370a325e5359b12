// A push's payload dictionary as the relay delivers it, with the title and body the system shows.
// The input is the title, a line feed, the body, a line feed and the payload's JSON. Whatever the
// payload holds, the notification never carries the agent's own words, and the credential cleaner
// keeps its promises on any text.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/PushContent.hpp"

using namespace zentrova;
using namespace zentrova::watch;

namespace {

std::string_view takeLine(std::string_view& rest) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

void checkRedact(std::string_view text, long long limit) {
    const auto out = PushContent::redact(text, limit);
    FUZZ_CHECK(out.find('\n') == std::string::npos);
    if (limit >= 1)
        FUZZ_CHECK(static_cast<long long>(platform::text::characterCount(out)) <= limit);
    if (platform::text::isValidUTF8(text))
        FUZZ_CHECK(platform::text::isValidUTF8(out));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto rest = fuzz::text(data, size);
    const auto title = takeLine(rest);
    const auto body = takeLine(rest);
    checkRedact(title, static_cast<long long>(size % 200));

    const auto payload = platform::json::tryParse(rest);
    if (!payload)
        return 0;
    const auto content = PushContent::make(*payload, title, body);
    const auto without = PushContent::make(*payload, title, "");
    FUZZ_CHECK(content.headline == without.headline);
    FUZZ_CHECK(content.body == without.body);
    FUZZ_CHECK(content.senderName == without.senderName);
    FUZZ_CHECK(content.notificationTitle() == without.notificationTitle());
    (void)content.extras();
    (void)PushContent::card(*payload, title, body);
    (void)PushContent::actions(content.categoryID);
    return 0;
}
