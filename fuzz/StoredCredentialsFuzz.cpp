// access.key and settings.json, which the daemon reads and may rewrite: decoding answers nothing for
// a bad file and never throws, and what the application writes back decodes to the same record.

#include "app/Account/StoredCredentials.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace zentrova;
using namespace zentrova::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    (void)StoredSettings::decode(text);
    auto credentials = StoredCredentials::decode(text);
    if (!credentials)
        return 0;
    if (credentials->encryption && credentials->encryption->kver)
        FUZZ_CHECK(*credentials->encryption->kver >= 0 && *credentials->encryption->kver <= 255);
    FUZZ_CHECK(StoredCredentials::decode(credentials->encode()) == credentials);
    return 0;
}
