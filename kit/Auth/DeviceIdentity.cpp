/*
 * Hands out a persistent device id, creating and storing one when the storage holds no usable
 * UUID. The id combines a millisecond timestamp with random bytes from a replaceable source.
 */
#include "kit/Auth/DeviceIdentity.hpp"

#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Auth/KeychainDeviceIDStorage.hpp"
#include "platform/SecureRandom.hpp"

namespace zentrova::kit {

namespace {

// Parsing and printing again gives one spelling, however the stored text was written; text that
// does not parse counts as absent.
std::optional<std::string> asUUID(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto uuid = domain::UUID::fromString(*text);
    if (!uuid)
        return std::nullopt;
    return uuid->string();
}

} // namespace

DeviceIdentity::DeviceIdentity(std::shared_ptr<DeviceIDStorage> storage)
    : storage_(std::move(storage)) {}

DeviceIdentity DeviceIdentity::keychain(std::string_view service, std::string_view account) {
    return DeviceIdentity(
        std::make_shared<KeychainDeviceIDStorage>(std::string(service), std::string(account)));
}

std::string DeviceIdentity::deviceID() const {
    if (auto stored = asUUID(storage_->load()))
        return *stored;
    std::string made = makeUUIDv7(std::chrono::system_clock::now()).string();
    storage_->save(made);
    // Reads back after saving, so that an id another writer stored in between is the one returned.
    // The new id serves when the reload finds nothing or no UUID.
    auto reloaded = storage_->load();
    if (!reloaded)
        return made;
    return asUUID(reloaded).value_or(made);
}

domain::UUID DeviceIdentity::makeUUIDv7(Date now, const RandomSource& random) {
    auto sinceEpoch = now.time_since_epoch();
    // A negative count would wrap to a huge unsigned value, so earlier times become 0.
    auto millis = sinceEpoch.count() < 0
                      ? std::uint64_t{0}
                      : static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
    domain::UUID uuid;
    // Writes the low 48 bits, highest byte first: 0x0123456789AB gives 01 23 45 67 89 AB, so ids
    // sort by time.
    for (int i = 0; i < 6; ++i)
        uuid.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
    std::int32_t status = random(std::span<std::uint8_t>(uuid.bytes).subspan(6));
    if (status != 0)
        throw DeviceIdentityError::randomFailed(status);
    // Sets the version and variant bits after the random fill, which would otherwise overwrite
    // them: 0xAB becomes 0x7B here, and 0xC5 becomes 0x85 in byte 8.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x70);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

DeviceIdentity::RandomSource DeviceIdentity::systemRandom() {
    return [](std::span<std::uint8_t> out) {
        platform::SecureRandom::fill(out.data(), out.size());
        return std::int32_t{0};
    };
}

} // namespace zentrova::kit
