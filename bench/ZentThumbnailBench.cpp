// Reading the assistant display's largest picture answer: a 524288-byte JPEG as 699052 characters of
// Base64 in a compact JSON object, read whole (parse, length check, strict decode, JPEG start). The
// anchor is the least any reader does with the same text: json::parse and the platform's strict
// Base64 decoder on its "image" string. Budget 1.3x the anchor; medians of seven rounds.

#include "platform/Base64.hpp"
#include "platform/Json.hpp"
#include "zent/ZentDisplay.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using zentrova::platform::Base64;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using zentrova::zent::ZentDisplayThumbnail;
namespace json = zentrova::platform::json;

constexpr int rounds = 7;
constexpr int repeat = 20;

volatile std::size_t sink = 0;

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           repeat;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The answer as a computer's daemon writes it: compact, "ok" beside the result.
std::string answerText() {
    Bytes picture(static_cast<std::size_t>(ZentDisplayThumbnail::maxBytes));
    std::uint32_t state = 0x2545F491u;
    for (auto& byte : picture) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    picture[0] = 0xFF;
    picture[1] = 0xD8;
    picture[2] = 0xFF;
    return std::string(R"({"ok":true,"mimeType":"image/jpeg","bytes":)") + std::to_string(picture.size()) +
           R"(,"image":")" + Base64::encode(picture) + R"("})";
}

} // namespace

int main() {
    const std::string text = answerText();
    const auto work = [&] {
        const auto thumbnail = ZentDisplayThumbnail::decode(json::parse(text));
        sink = sink + thumbnail.bytes.size();
    };
    const auto anchor = [&] {
        const Json j = json::parse(text);
        const auto bytes = Base64::decodeStrict(j.at("image").get_ref<const std::string&>());
        sink = sink + (bytes ? bytes->size() : 0);
    };

    std::vector<double> w, a;
    // The two take turns at going first, so that neither gains from the other's warm caches.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            a.push_back(millisecondsOf(anchor));
            w.push_back(millisecondsOf(work));
        } else {
            w.push_back(millisecondsOf(work));
            a.push_back(millisecondsOf(anchor));
        }
    }
    std::printf("Assistant display thumbnail, %zu-character answer; medians of %d rounds of %d\n",
                text.size(), rounds, repeat);
    std::printf("%-34s %10s %10s %14s %10s\n", "case", "ms", "anchor ms", "x anchor time", "budget x");
    std::printf("%-34s %10.3f %10.3f %14.2f %10.1f\n", "read the largest picture answer", median(w),
                median(a), median(w) / median(a), 1.3);
    return 0;
}
