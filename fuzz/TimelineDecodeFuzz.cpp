// One decrypted message body as the phone's timeline reads it: the input is the plaintext, sealed under
// a fixed session key. Decoding never throws and never yields a placeholder for content that opened;
// the row's role and text agree with the session projection or the reply rules; the raw chat row keeps
// a display role only when the body names it; merging the message twice changes nothing the second
// time; the turn-start reading agrees with the projection.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SessionCrypto crypto(
        std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 3)));
    const platform::ByteView plain(data, size);
    SessionMessage message{
        "m", 1, "l", {"encrypted", Base64Coding::encode(crypto.encryptor()->encrypt(plain))}, 1, 1};

    const auto row = SyncCoordinator::decodeTimeline(crypto, message);
    FUZZ_CHECK(!row.isEncryptedPlaceholder);
    FUZZ_CHECK(row.role != TimelineRole::undecryptable);
    FUZZ_CHECK(row.id == "m" && row.localId == "l");

    const auto value = MessageJSONValue::decodeText(fuzz::text(data, size));
    const auto* object = value ? value->objectValue() : nullptr;
    if (auto projection = SyncCoordinator::sessionProjection(object)) {
        FUZZ_CHECK(row.role == projection->role && row.text == projection->text);
        FUZZ_CHECK(row.isTurnEnd == projection->endsTurn);
        FUZZ_CHECK(!projection->endsTurn || projection->thinking == false);
    } else {
        FUZZ_CHECK(row.role == SyncCoordinator::role(object));
        FUZZ_CHECK(row.text == SyncCoordinator::preview(object));
        if (row.role == TimelineRole::agent)
            FUZZ_CHECK(row.text == SyncCoordinator::agentReplyText(*object));
        if (object == nullptr)
            FUZZ_CHECK(row.role == TimelineRole::session && row.text.empty() && !row.isTurnEnd);
    }

    const auto raw = SyncCoordinator::rawChatMessage(message, crypto);
    if (SyncCoordinator::isDisplayRole(raw.role)) {
        FUZZ_CHECK(object != nullptr);
        const auto* role = MessageJSONValue::string(*object, "role");
        FUZZ_CHECK(role != nullptr && *role == raw.role);
    } else {
        FUZZ_CHECK(raw.role == RawChatMessage::unsupportedFormatRole && !raw.content && !raw.isRelay);
    }

    auto once = SyncCoordinator::mergeTimeline({}, {}, {message}, crypto);
    FUZZ_CHECK(once.timeline.size() == 1 && once.raw.size() == 1 && once.timeline.front() == row);
    auto twice = SyncCoordinator::mergeTimeline(once.timeline, once.raw, {message}, crypto);
    FUZZ_CHECK(twice.timeline == once.timeline && twice.raw.size() == 1);

    const auto thinking = SyncCoordinator::lifecycleThinking(plain);
    if (object != nullptr && MessageJSONValue::object(*object, "content") != nullptr)
        if (auto projection = SyncCoordinator::sessionProjection(object))
            FUZZ_CHECK(thinking == projection->thinking);
    return 0;
}
