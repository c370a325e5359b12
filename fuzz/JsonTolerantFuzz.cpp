// The tolerant and strict field readers over any document: tolerant reads never throw, and a strict
// read either agrees with the tolerant one or throws JsonError.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"

using namespace zentrova::platform;

namespace {

template <typename Tolerant, typename Strict>
void agree(const Json& object, const std::string& key, Tolerant tolerant, Strict strict) {
    auto loose = tolerant(object, key);
    try {
        auto exact = strict(object, key);
        FUZZ_CHECK(exact == loose);
    } catch (const JsonError&) {
        FUZZ_CHECK(!loose);
    }
}

void readAll(const Json& object) {
    for (const auto& [key, value] : object.items()) {
        agree(object, key, json::tolerantString, json::optionalString);
        agree(object, key, json::tolerantInt, json::optionalInt);
        agree(object, key, json::tolerantDouble, json::optionalDouble);
        agree(object, key, json::tolerantBool, json::optionalBool);
        const Json* nested = json::tolerantObject(object, key);
        FUZZ_CHECK((nested != nullptr) == value.is_object());
        const Json* list = json::tolerantArray(object, key);
        FUZZ_CHECK((list != nullptr) == value.is_array());
        auto strings = json::decodeTolerantList<std::string>(value, [](const Json& element) {
            return json::requiredString(Json{{"v", element}}, "v");
        });
        FUZZ_CHECK(strings.size() <= (value.is_array() ? value.size() : 0));
    }
    // A key that is not there reads as nothing everywhere.
    FUZZ_CHECK(!json::tolerantString(object, "\x01missing"));
    FUZZ_CHECK(!json::optionalInt(object, "\x01missing"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = json::tryParse(zentrova::fuzz::text(data, size));
    if (!parsed || !parsed->is_object())
        return 0;
    readAll(*parsed);
    return 0;
}
