// What another computer's assistant answers before any result type reads it, and the avatar manifest a
// character folder carries. The first byte picks the reader: the reply envelope always ends in an
// object, a success or a failure the client can name, never another exception; a manifest that decodes
// is validated and looked up without failing in any other way, and hashes alike when read twice.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "zent/AvatarManifest.hpp"
#include "zent/ZentClient.hpp"

using namespace zentrova;
using namespace zentrova::domain;
using namespace zentrova::zent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto rest = fuzz::text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        try {
            const auto answer = ZentClient::answerObject(rest);
            FUZZ_CHECK(answer.is_object());
            if (!ZentClient::isSuccess(answer))
                (void)ZentClient::failure(answer);
        } catch (const ZentClientError&) {
        }
        return 0;
    }
    try {
        const auto manifest = AvatarManifest::decode(rest);
        FUZZ_CHECK(AvatarManifest::decode(rest).hash() == manifest.hash());
        (void)manifest.base();
        for (const auto& id : manifest.stateIDs()) {
            (void)manifest.state(id);
            (void)manifest.junctionPNG(id);
        }
        try {
            manifest.validate();
        } catch (const AvatarManifestError&) {
        }
    } catch (const platform::JsonError&) {
    }
    return 0;
}
