// Format strings of translations (which come with the string tables) and their arguments: the
// formatter never fails, and formats with the same signature as themselves agree.

#include "domain/Localization/ZVFormat.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace zentrova;
using namespace zentrova::domain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzz::text(data, size);
    const auto split = in.find('\n');
    const auto format = in.substr(0, split);
    const auto other = split == std::string_view::npos ? std::string_view() : in.substr(split + 1);
    const std::vector<ZVFormatArg> arguments{std::int64_t{-42}, 3.25,   std::string_view(other),
                                             INT64_MIN,         -1e308, "t"};
    for (const char* locale : {"en_US", "zh_CN", "de_DE"})
        ZVFormat::format(format, arguments, locale);
    ZVFormat::format(format, {}, "en_US");
    if (ZVFormat::signature(format))
        FUZZ_CHECK(ZVFormat::sameArguments(format, format));
    FUZZ_CHECK(ZVFormat::sameArguments(format, other) == ZVFormat::sameArguments(other, format));
    return 0;
}
